/*
 * Tests how `Hosted` answers judges, using the fixture's workspace, where d1 and d2 are on offer
 * and d3 is not. A test typically joins a judge, gets a lease through `next` or `hand`, sends asks
 * on behalf of an asker, and then looks at the stored events or at the pairs still out. `refusal`
 * reduces a reply to one string, either the refusal's sentence or a bracketed word such as
 * "(recorded)", so a single comparison covers both outcomes.
 */
#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <chrono>
#include <thread>

#include "apps/desktop/hosting/reading.hpp"
#include "apps/desktop/hosting/tests/hosting_fixture.hpp"
#include "command/execute.hpp"
#include "store/decisions.hpp"
#include "store/history.hpp"
#include "store/provenance.hpp"
#include "support/base64.hpp"

namespace parimonde::desktop::hosting::testing {
namespace {

using ::testing::MatchesRegex;

// Holds the store's lock for this read alone and returns copies. Events that cannot be loaded fail
// the test but still yield an empty list, so the caller can go on to its own checks.
std::vector<kernel::PreferenceEvent> events_of(GuardedStore& store, const std::string& decision) {
  auto lock = store.lock();
  auto events = store::History(**lock).load_events(decision);
  EXPECT_TRUE(events);
  return events ? *events : std::vector<kernel::PreferenceEvent>{};
}

// None can mean that nothing is stored or that the read failed; the failed read also marks the
// test as failed.
std::optional<store::model::JudgementProvenance> provenance_of(GuardedStore& store,
                                                               const kernel::EventId& event) {
  auto lock = store.lock();
  auto read = store::Provenance(**lock).judgement_provenance(event.view());
  EXPECT_TRUE(read);
  return read ? *read : std::nullopt;
}

// Follows one verdict from joining to the stored event and its provenance, for a judge that sees
// images only.
TEST_F(Hosting, AJudgeJoinsIsHandedAPairAndFetchesOnlyWhatItsSensesSee) {
  const Judge viewer = judge("j1", {Sense::Image});
  ASSERT_EQ(refusal(join(viewer)), "(recorded)");

  // Three candidates make three pairs, and the judge may hold three at once.
  std::optional<Lease> with_picture;
  // Of the three pairs, only c-doc with c-other lacks the picture, so with distinct pairs the
  // second lease at the latest contains c-pic. Earlier leases are not given back, which is why the
  // limit on pairs held at once matters.
  for (int i = 0; i < 3 && !with_picture; ++i) {
    const auto lease = next(viewer);
    ASSERT_TRUE(lease);
    EXPECT_THAT(lease->id, MatchesRegex("L-[0-9a-f]{32}"));
    EXPECT_EQ(lease->judge, "j1");
    EXPECT_EQ(lease->judged_as, "Reviewer");
    EXPECT_EQ(lease->criterion, "Which one");  // no criterion stored: the offered name
    EXPECT_EQ(lease->slice, std::vector<Sense>{Sense::Image});
    if (lease->left == "c-pic" || lease->right == "c-pic") with_picture = lease;
  }
  ASSERT_TRUE(with_picture);
  const std::string other_side = with_picture->left == "c-pic" ? with_picture->right : with_picture->left;

  const Reply shown = ask(Ask::Evidence{with_picture->id, "c-pic"}, as("j1"));
  const auto* evidence = std::get_if<Reply::Evidence>(&shown.kind);
  ASSERT_TRUE(evidence) << refusal(shown);
  // With the image sense alone the body stays empty and the picture is listed as a holding.
  EXPECT_EQ(evidence->body, support::json::Value::object());
  const std::string picture_hash = hash_of(picture);
  EXPECT_EQ(evidence->holdings,
            (std::vector<comparators::serve::Holding>{
                {picture_hash, std::filesystem::file_size(picture), "picture.png", Sense::Image}}));
  // The other candidate has nothing for this sense: the ask still succeeds, with no holdings,
  // rather than being refused.
  const Reply beside = ask(Ask::Evidence{with_picture->id, other_side}, as("j1"));
  ASSERT_TRUE(std::holds_alternative<Reply::Evidence>(beside.kind)) << refusal(beside);
  EXPECT_TRUE(std::get<Reply::Evidence>(beside.kind).holdings.empty());

  const Reply sent = ask(Ask::Blob{with_picture->id, picture_hash}, as("j1"));
  const auto* blob = std::get_if<Reply::Blob>(&sent.kind);
  ASSERT_TRUE(blob) << refusal(sent);
  std::string bytes;
  // The bytes are compared after decoding, so the check covers the file's content and not just its
  // hash.
  ASSERT_TRUE(support::base64::decode_into(blob->base64, bytes));
  EXPECT_EQ(bytes, "\x89PNG pixels of a picture");
  EXPECT_EQ(blob->hash, picture_hash);

  EXPECT_EQ(refusal(ask(Ask::Judge{"d1", {with_picture->id, Verdict::Left, "sharper"}}, as("j1"))),
            "(recorded)");
  const auto events = events_of(store(), "d1");
  ASSERT_EQ(events.size(), 1u);
  EXPECT_EQ(events[0].left.view(), with_picture->left);
  EXPECT_EQ(events[0].outcome, kernel::Outcome::preferred(kernel::CandidateId(with_picture->left)));
  EXPECT_EQ(events[0].source, kernel::Source::USER);
  EXPECT_FALSE(events[0].blind);
  // The attribution carries the seat name, the version of the question and the senses the pair was
  // judged with; the version is 1 although no criterion is stored.
  EXPECT_EQ(events[0].attribution, (kernel::Attribution{"Reviewer", 1, {"image"}}));
  // The verdict must pass through the command log exactly once, not only appear as an event.
  EXPECT_EQ(count("SELECT COUNT(*) FROM command_log "
                  "WHERE command_json LIKE '{\"op\":\"record_preference\"%'"),
            1);
  const auto provenance = provenance_of(store(), events[0].id);
  ASSERT_TRUE(provenance);
  // This judge is a person, so what it fetched is not noted as consumed, though a snapshot of the
  // evidence is kept.
  EXPECT_FALSE(provenance->consumed_evidence);
  EXPECT_TRUE(provenance->evidence_snapshot);
}

TEST_F(Hosting, AVerdictIsRecordedWithTheJudgesKindAndWhatAModelFetched) {
  struct Case {
    const char* what;
    JudgeKind kind;
    bool fetches;
    Verdict verdict;
    kernel::Outcome outcome;
    kernel::Source source;
    bool consumed;
  };
  // The cases differ in kind, fetching and verdict over the same pair. Only a model is recorded as
  // AI_SUGGESTED, and only a model that fetched something has consumed evidence; a program that
  // fetched is treated like a person here.
  const kernel::Outcome left = kernel::Outcome::preferred(kernel::CandidateId("c-pic"));
  const std::vector<Case> cases{
      {"a person that fetched", JudgeKind::Person, true, Verdict::Left, left, kernel::Source::USER,
       false},
      {"a model that fetched", JudgeKind::Model, true, Verdict::Equal, kernel::Outcome::tie(),
       kernel::Source::AI_SUGGESTED, true},
      {"a model that fetched nothing", JudgeKind::Model, false, Verdict::Skip,
       kernel::Outcome::skip(), kernel::Source::AI_SUGGESTED, false},
      {"a program", JudgeKind::Program, true, Verdict::Right,
       kernel::Outcome::preferred(kernel::CandidateId("c-doc")), kernel::Source::USER, false},
  };
  const std::string picture_hash = hash_of(picture);
  for (std::size_t i = 0; i < cases.size(); ++i) {
    const Case& c = cases[i];
    SCOPED_TRACE(c.what);
    // Each case has its own judge id and seat name, so an attribution left over from an earlier
    // case cannot pass the check.
    const Judge who = judge("j" + std::to_string(i), {Sense::Image}, c.kind, "Seat " + std::to_string(i));
    ASSERT_EQ(refusal(join(who)), "(recorded)");
    const std::string lease = hand(who, "c-pic", "c-doc");
    if (c.fetches) {
      ASSERT_EQ(refusal(ask(Ask::Evidence{lease, "c-pic"}, as(who.id))), "(evidence)");
      // Asked for twice on purpose: the record below must still name c-pic once.
      ASSERT_EQ(refusal(ask(Ask::Evidence{lease, "c-pic"}, as(who.id))), "(evidence)");
      ASSERT_EQ(refusal(ask(Ask::Blob{lease, picture_hash}, as(who.id))), "(blob)");
    }
    ASSERT_EQ(refusal(ask(Ask::Judge{"d1", {lease, c.verdict, std::nullopt}}, as(who.id))),
              "(recorded)");
    const auto events = events_of(store(), "d1");
    // The cases share one decision, so its events pile up: one after the first case, four after
    // the last.
    ASSERT_EQ(events.size(), i + 1);
    const auto& recorded = events.back();
    EXPECT_EQ(recorded.outcome, c.outcome);
    EXPECT_EQ(recorded.source, c.source);
    // Attributed to the name the lease was issued under, not the judge's id.
    EXPECT_EQ(recorded.attribution->judge, who.identity);
    const auto provenance = provenance_of(store(), recorded.id);
    ASSERT_TRUE(provenance);
    if (c.consumed) {
      ASSERT_TRUE(provenance->consumed_evidence);
      EXPECT_EQ(support::json::write(*provenance->consumed_evidence),
                R"({"blob_count":1,"blobs":[")" + picture_hash + R"("],"candidates":["c-pic"]})");
    } else {
      EXPECT_FALSE(provenance->consumed_evidence);
    }
  }
}

// A stored answer that does not read is met when the decision is read afresh for a verdict
// (its rows are stepped under the lock and made into events after it): the verdict is
// refused as one that cannot be read, and nothing is recorded.
TEST_F(Hosting, AVerdictOnADecisionWhoseAnswerDoesNotReadIsRefused) {
  const Judge who = judge("j1", {Sense::Image});
  ASSERT_EQ(refusal(join(who)), "(recorded)");
  const std::string lease = hand(who, "c-pic", "c-doc");
  {
    auto lock = store().lock();
    ASSERT_TRUE(lock);
    // The bare word tie is not valid JSON, so this outcome cannot be turned into an event. The row
    // goes in after the join and the handing out, so that the verdict is the first ask to meet it.
    ASSERT_TRUE((*lock)->connection().execute(
        "INSERT INTO preference_events (id, decision_id, left_candidate_id, right_candidate_id, "
        "outcome_json, source, created_at) VALUES ('ev-bad', 'd1', 'c-pic', 'c-doc', 'tie', "
        "'USER', 1)"));
  }
  EXPECT_EQ(refusal(ask(Ask::Judge{"d1", {lease, Verdict::Left, std::nullopt}}, as(who.id))),
            kCannotRead);
  auto lock = store().lock();
  ASSERT_TRUE(lock);
  // The one row counted is the bad one inserted above; the refused verdict added none.
  EXPECT_EQ((*lock)->connection().query_int64("SELECT COUNT(*) FROM preference_events"), 1);
}

TEST_F(Hosting, ALeaseIsSettledOnlyOnceAndOnlyByItsHolderAtItsOwnDecision) {
  const Judge first = judge("j1", {Sense::Image});
  const Judge second = judge("j2", {Sense::Image});
  ASSERT_EQ(refusal(join(first)), "(recorded)");
  ASSERT_EQ(refusal(join(second)), "(recorded)");
  const std::string mine = hand(first, "c-pic", "c-doc");
  const std::string theirs = hand(second, "c-pic", "c-other");

  // The refused asks run first, and each must leave its lease handed out; the same leases are then
  // settled below, which shows that a refusal did not use them up.
  struct Case {
    const char* what;
    Ask::Kind ask;
    std::optional<Asker> asker;
    std::string_view sentence;
    std::string stays;  // the lease still handed out afterwards
  };
  // A lease of another judge gets the same sentence as a lease that does not exist, so the reply
  // does not tell the two apart. Naming the wrong decision for one's own lease has a sentence of
  // its own.
  const std::vector<Case> cases{
      {"a verdict on another judge's lease", Ask::Judge{"d1", {theirs, Verdict::Left, {}}},
       as("j1"), kNoSuchLease, theirs},
      {"a verdict naming another decision", Ask::Judge{"d2", {mine, Verdict::Left, {}}}, as("j1"),
       kAnotherDecision, mine},
      {"a verdict with no asker", Ask::Judge{"d1", {mine, Verdict::Left, {}}}, std::nullopt,
       kNoSuchLease, mine},
      {"giving up the desk's own id", Ask::GiveUp{"d1", "desk-lease-1"}, as("j1"), kNoSuchLease,
       mine},
      {"giving up another judge's lease", Ask::GiveUp{"d1", theirs}, as("j1"), kNoSuchLease,
       theirs},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    EXPECT_EQ(refusal(ask(c.ask, c.asker)), c.sentence);
    EXPECT_TRUE(still_handed(c.stays));
  }
  EXPECT_TRUE(events_of(store(), "d1").empty());

  // The first verdict settles the lease, so a second verdict and a giving up both find nothing.
  // Giving up likewise works once, and only for j2, who holds the other lease.
  EXPECT_EQ(refusal(ask(Ask::Judge{"d1", {mine, Verdict::Left, {}}}, as("j1"))), "(recorded)");
  EXPECT_EQ(refusal(ask(Ask::Judge{"d1", {mine, Verdict::Left, {}}}, as("j1"))), kNoSuchLease);
  EXPECT_EQ(refusal(ask(Ask::GiveUp{"d1", mine}, as("j1"))), kNoSuchLease);
  EXPECT_EQ(refusal(ask(Ask::GiveUp{"d1", theirs}, as("j2"))), "(recorded)");
  EXPECT_EQ(refusal(ask(Ask::GiveUp{"d1", theirs}, as("j2"))), kNoSuchLease);
  // The single event comes from the verdict; giving up a pair records nothing.
  EXPECT_EQ(events_of(store(), "d1").size(), 1u);
  EXPECT_EQ(out_at("d1", "image"), 0u);  // both pairs are back at the desk
}

TEST_F(Hosting, AVerdictIsACrossCheckOnlyWhereItsLayerAlreadyRelatedThePair) {
  // The image layer already prefers c-pic to c-doc; c-doc and c-other are unrelated there.
  command::RecordPreference known;
  // Stored with the image sense alone, so the pair is already related in the layer the viewer
  // judges in.
  known.event = kernel::EventId("ev-known");
  known.left = kernel::CandidateId("c-pic");
  known.right = kernel::CandidateId("c-doc");
  known.outcome = kernel::Outcome::preferred(kernel::CandidateId("c-pic"));
  known.judged_by = kernel::Attribution{"Someone", 1, {"image"}};
  commit("d1", known);

  struct Case {
    const char* what;
    const char* left;
    const char* right;
    Purpose purpose;
    bool crosscheck;
  };
  // The cases run in order on one decision. The first records c-doc over c-other, which leaves
  // c-pic over c-doc as it was, so the second still meets an ordered pair. The third repeats that
  // pair and differs only in its purpose, which alone stops it from counting as a cross-check.
  const std::vector<Case> cases{
      {"an unrelated pair", "c-doc", "c-other", Purpose::Inform, false},
      {"an ordered pair", "c-pic", "c-doc", Purpose::Inform, true},
      {"an ordered pair handed out to settle a conflict", "c-pic", "c-doc", Purpose::Resolve, false},
  };
  const Judge viewer = judge("j1", {Sense::Image});
  ASSERT_EQ(refusal(join(viewer)), "(recorded)");
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    const std::string lease = hand(viewer, c.left, c.right, c.purpose);
    EXPECT_EQ(ask(Ask::Judge{"d1", {lease, Verdict::Left, {}}}, as("j1")),
              Reply{Reply::Recorded{c.crosscheck}});
  }
}

TEST_F(Hosting, StandingSumsEveryLayer) {
  // Asked before anybody has joined: standing needs an asker and an offered decision, but no seat.
  EXPECT_EQ(ask(Ask::Standing{"d1"}, as("j1")), (Reply{Reply::Standing{0, 0, 0, false}}));
  const Judge viewer = judge("j1", {Sense::Image});
  ASSERT_EQ(refusal(join(viewer)), "(recorded)");
  ASSERT_EQ(refusal(ask(Ask::Judge{"d1", {hand(viewer, "c-pic", "c-doc"), Verdict::Left, {}}},
                        as("j1"))),
            "(recorded)");
  EXPECT_EQ(ask(Ask::Standing{"d1"}, as("j1")), (Reply{Reply::Standing{1, 2, 0, false}}));
  EXPECT_EQ(refusal(ask(Ask::Standing{"d3"}, as("j1", "d3"))), kNoLongerOffering);
}

TEST_F(Hosting, AnnotationsAreAskedOfACandidateOrOfAWholePair) {
  struct Case {
    const char* what;
    Ask::Annotations ask;
    std::string answer;  // the `of`, or the refusal
  };
  // Either a candidate alone or both sides together are accepted; each other mixture gets the same
  // sentence.
  const std::vector<Case> cases{
      {"a candidate", {"d1", "c-pic", {}, {}}, "c-pic"},
      {"a pair", {"d1", {}, "c-pic", "c-doc"}, "c-pic against c-doc"},
      {"a left side alone", {"d1", {}, "c-pic", {}}, std::string(kHalfAPair)},
      {"nothing", {"d1", {}, {}, {}}, std::string(kHalfAPair)},
      {"a candidate and a side", {"d1", "c-pic", "c-doc", {}}, std::string(kHalfAPair)},
      {"a decision not on offer", {"d3", "c-pic", {}, {}}, std::string(kNoLongerOffering)},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    // The asker is placed at the decision being asked about, so the refusal for d3 comes from the
    // missing offer and not from a mismatch between the two.
    const Reply reply = ask(c.ask, as("j1", c.ask.decision));
    const auto* notes = std::get_if<Reply::Annotations>(&reply.kind);
    EXPECT_EQ(notes ? notes->of : refusal(reply), c.answer);
    if (notes) EXPECT_TRUE(notes->items.empty());
  }
}

TEST_F(Hosting, ADecisionSeatsAtMost256JudgesAndAKnownOneRejoinsAfresh) {
  // Judges j0 to j255 fill the 256 seats, so j256 is the first to be turned away.
  for (int i = 0; i < 256; ++i)
    ASSERT_EQ(refusal(join(judge("j" + std::to_string(i), {Sense::Image}))), "(recorded)");
  EXPECT_EQ(refusal(join(judge("j256", {Sense::Image}))), kNotOffering);

  const Judge known = judge("j0", {Sense::Image});
  const auto lease = next(known);
  ASSERT_TRUE(lease);
  // The decision is still full, yet j0 gets in because it is already seated. Joining again takes
  // back the lease it held, so neither giving it up nor judging with it works afterwards.
  ASSERT_EQ(refusal(join(known)), "(recorded)");
  EXPECT_EQ(refusal(ask(Ask::GiveUp{"d1", lease->id}, as("j0"))), kNoSuchLease);
  EXPECT_EQ(refusal(ask(Ask::Judge{"d1", {lease->id, Verdict::Left, {}}}, as("j0"))), kNoSuchLease);
  EXPECT_EQ(out_at("d1", "image"), 0u);
}

TEST_F(Hosting, ReleasingAJudgesLeasesTakesBackOnlyItsPairsAtThatDecision) {
  const Judge first = judge("j1", {Sense::Image});
  const Judge second = judge("j2", {Sense::Text});
  ASSERT_EQ(refusal(join(first)), "(recorded)");
  ASSERT_EQ(refusal(join(first, "d2")), "(recorded)");
  ASSERT_EQ(refusal(join(second)), "(recorded)");
  // The leases vary one thing at a time: two belong to j1 at d1, one to j1 at d2, and one to j2 at
  // d1. Only the first two may go, which is the 2 that the release reports.
  const std::vector<std::string> gone{hand(first, "c-pic", "c-doc"), hand(first, "c-pic", "c-other")};
  const std::string elsewhere = hand(first, "c-far", "c-far", Purpose::Inform, "d2");
  const std::string kept = hand(second, "c-pic", "c-doc");

  EXPECT_EQ(hosted->release_leases("j1", "d1"), 2u);
  for (const auto& lease : gone) EXPECT_FALSE(still_handed(lease));
  EXPECT_TRUE(still_handed(elsewhere));
  EXPECT_TRUE(still_handed(kept));
  EXPECT_EQ(out_at("d1", "image"), 0u);
  // The second judge holds the same pair of candidates in the text layer, and that desk still
  // counts it as out.
  EXPECT_EQ(out_at("d1", "text"), 1u);
}

TEST_F(Hosting, TheJudgesPlaceIsRefusedWithItsOwnSentence) {
  // The decision exists, so the refusals below must come from its not being on offer rather than
  // from its absence.
  add_decision("d3");  // in the workspace, not on offer
  ASSERT_EQ(refusal(join(judge("j1", {Sense::Image}))), "(recorded)");
  struct Case {
    const char* what;
    Ask::Kind ask;
    std::optional<Asker> asker;
    std::string answer;
  };
  // Two sentences are kept apart here: joining or asking the question of d3 says the host is not
  // offering it, while asks that presuppose a join say it no longer does. The peer's ask comes
  // without an asker and is answered by content alone, whatever is offered.
  const std::vector<Case> cases{
      {"joining a decision not on offer", Ask::Join{"d3", judge("j1", {}), "", {}}, as("j1", "d3"),
       std::string(kNotOffering)},
      {"the question of a decision not on offer", Ask::TheQuestion{"d3"}, as("j1", "d3"),
       std::string(kNotOffering)},
      {"the question without a stored criterion", Ask::TheQuestion{"d1"}, as("j1"), "(question)"},
      {"next with other senses", Ask::Next{"d1", "j1", {Sense::Audio}}, as("j1"),
       std::string(kJoinFirst)},
      {"next at a decision not on offer", Ask::Next{"d3", "j1", {Sense::Image}}, as("j1", "d3"),
       std::string(kNoLongerOffering)},
      {"a corpus ask answered by the gathering", Ask::WhoHas{"d1", "aa"}, as("j1"), "(held)"},
      {"a corpus ask for a decision no longer shared", Ask::WhoHas{"d3", "aa"}, as("j1", "d3"),
       std::string(kNoLongerOffering)},
      {"a peer's corpus ask, whatever is shared", Ask::Peer{"d3", "aa"}, std::nullopt,
       "this machine does not hold that content"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    EXPECT_EQ(refusal(ask(c.ask, c.asker)), c.answer);
  }
  EXPECT_EQ(ask(Ask::TheQuestion{"d1"}, as("j1")), (Reply{Reply::Question{"Which one", 1}}));
  {
    auto lock = store().lock();
    // Storing a criterion replaces the offered name in the answer and raises the version from 1 to
    // 2. The lock is released with the block, before the next ask.
    ASSERT_TRUE(store::Decisions(**lock).set_criterion("d1", "Which is sharper?"));
  }
  EXPECT_EQ(ask(Ask::TheQuestion{"d1"}, as("j1")), (Reply{Reply::Question{"Which is sharper?", 2}}));
}

TEST_F(Hosting, ALockFoundPoisonedIsNamedToTheJudge) {
  // Answered once beforehand, so that the failures below can only come from the poisoning.
  EXPECT_EQ(refusal(ask(Ask::Standing{"d1"}, as("j1"))), "(standing)");
  (*hosted->desks.lock()).poison();
  // `reply` hands the poisoned lock back as an error, whereas the plain ask turns it into a
  // sentence for the judge. `offered` and `question` have no way to report it and come back empty.
  const auto answered = hosted->reply(Ask{Ask::Standing{"d1"}}, as("j1"));
  ASSERT_FALSE(answered);
  EXPECT_EQ(answered.error().name, "desks");
  EXPECT_EQ(refusal(ask(Ask::Standing{"d1"}, as("j1"))), broken(PoisonedLock{"desks"}));
  EXPECT_THAT(broken(PoisonedLock{"desks"}), ::testing::HasSubstr("\"desks\""));
  EXPECT_TRUE(hosted->offered().empty());
  EXPECT_FALSE(hosted->question("d1"));
}

}  // namespace
}  // namespace parimonde::desktop::hosting::testing

namespace parimonde::desktop::hosting::testing {
namespace {

// The ids keep the ledger's own order, on which the comparisons with m1 before m2 depend.
std::vector<std::string> awaited(gathering::Gathered& gathered, const std::string& decision) {
  auto gatherings = gathered.gatherings.lock();
  std::vector<std::string> ids;
  for (const auto& machine : gathering::ledger_of(**gatherings, decision).awaiting())
    ids.push_back(machine.get().id);
  return ids;
}

// Withdraws a decision by hand and offers it again, to see what survives: the judges' seats do,
// and so does the waiting for their machines, except for one that was forgotten.
TEST_F(Hosting, OfferingAgainSeatsTheKnownJudgesAndWaitsForTheirMachinesUnlessGoneWithout) {
  ASSERT_EQ(refusal(join(judge("j1", {Sense::Image}), "d1", ingest::manifest::Instance{"Laptop", "m1"})),
            "(recorded)");
  ASSERT_EQ(refusal(join(judge("j2", {Sense::Text}), "d1", ingest::manifest::Instance{"Desk", "m2"})),
            "(recorded)");
  EXPECT_EQ(awaited(*gathered, "d1"), (std::vector<std::string>{"m1", "m2"}));
  // A judge claiming the host's own machine would pass the corpus gate as the host.
  hosted->own_machine("m-host");
  EXPECT_EQ(refusal(join(judge("j3", {Sense::Text}), "d1", ingest::manifest::Instance{"Host", "m-host"})),
            "a judge cannot join as this host's own machine");
  // The refused join must leave no trace: the host's own machine is not added to those awaited.
  EXPECT_EQ(awaited(*gathered, "d1"), (std::vector<std::string>{"m1", "m2"}));
  {
    // As a withdrawal leaves it: not on offer, no desks, the judges still known.
    auto desks = hosted->desks.lock();
    (*desks)->offered.erase("d1");
    (*desks)->desks.clear();
    // Waiting is stopped for both machines, but only m2 is put in `forgotten`; offering d1 again
    // must therefore wait for m1 and not for m2.
    auto gatherings = gathered->gatherings.lock();
    for (const char* machine : {"m1", "m2"})
      gathering::ledger_of(**gatherings, "d1").stop_waiting(machine);
    (**gathered->forgotten.lock())["d1"].insert("m2");
  }
  ASSERT_TRUE(hosted->offer("d1", "Renamed"));
  EXPECT_EQ(hosted->offered().front(), (network::Offer{"d1", "Renamed", 3}));
  EXPECT_EQ(awaited(*gathered, "d1"), std::vector<std::string>{"m1"});
  // Neither judge joins again, so a pair can be handed out only if the new offer has seated them,
  // including j2, whose machine is no longer awaited.
  EXPECT_TRUE(next(judge("j1", {Sense::Image})));
  EXPECT_TRUE(next(judge("j2", {Sense::Text})));
}

}  // namespace
}  // namespace parimonde::desktop::hosting::testing
