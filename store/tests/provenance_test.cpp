/*
 * Exercises the path of an opened media item from a pending row to the stored provenance of an
 * answer, using the store classes and raw SQL on one database per test. Opens wait in
 * pending_opens until an answer takes those of its pair or a skip clears them; the taken list can
 * then be written as part of the provenance. The event has to be stored first, because the
 * provenance row refers to it. Tests that need the same rows twice, or several payloads for one
 * event, work inside savepoints or a transaction and roll back.
 */
#include <optional>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "store/command_log.hpp"
#include "store/history.hpp"
#include "store/provenance.hpp"
#include "store/store.hpp"
#include "store/tests/workspace.hpp"

namespace parimonde::store {
namespace {

using kernel::CandidateId;
using kernel::EventId;
using kernel::Outcome;
using model::JudgementProvenance;
using model::MediaId;
using model::OpenedInPlace;

// Times are in milliseconds, as kMinute shows. A fixed answer time lets the tests place opens
// before or after it without reading a clock.
constexpr std::int64_t kAnswer = 1'000'000'000;
constexpr std::int64_t kMinute = 60'000;

// The left candidate is the preferred one, and the fields not set here keep their defaults.
kernel::PreferenceEvent answer(const std::string& id, const std::string& left,
                               const std::string& right) {
  kernel::PreferenceEvent e;
  e.id = EventId(id);
  e.left = CandidateId(left);
  e.right = CandidateId(right);
  e.outcome = Outcome::preferred(CandidateId(left));
  return e;
}

// Text that does not parse fails the test but still yields a default Value, so the caller can go
// on.
support::json::Value json_value(std::string_view text) {
  auto doc = support::json::parse(text);
  EXPECT_TRUE(doc) << doc.error().describe();
  return doc ? doc->take_root() : support::json::Value();
}

// Covers a side with an item, a side with none, an open in place and evidence holding a null, so a
// round trip meets nested, empty and null values. Position A holds cand-b although the tests'
// answers put cand-a on the left.
JudgementProvenance sample_provenance() {
  JudgementProvenance p;
  p.position_a = CandidateId("cand-b");
  p.sides = {
      {"A", CandidateId("cand-b"), 0.5, {{MediaId("m-1"), model::MediaKind::Audio, 0.5, true}}},
      {"B", CandidateId("cand-a"), 0, {}}};
  p.in_place = {{CandidateId("cand-a"), MediaId("m-2"), 40, 60}};
  p.evidence_snapshot = json_value(R"({"left":[1,2],"right":null})");
  return p;
}

// Inside the tests this name hides the store's class of the same name, which is why they write
// store::Provenance in full.
class Provenance : public testing::Workspace {
 protected:
  void SetUp() override {
    Workspace::SetUp();
    // Only dec-1 gets candidates. dec-2 is there to hold rows that calls for dec-1 must leave
    // alone.
    add_decision("dec-1");
    add_decision("dec-2");
    for (const char* c : {"cand-a", "cand-b", "cand-c"}) add_candidate("dec-1", c);
  }

  // A pending open stamped at a chosen time.
  void open_at(const std::string& id, const std::string& candidate, std::int64_t opened_at,
               const std::string& decision = "dec-1") {
    // Only decision_id is a foreign key here, so dec-2 can hold an open of a candidate that
    // belongs to dec-1. The media id is derived from the row's id, and opened() derives it in the
    // same way.
    run("INSERT INTO pending_opens (id, decision_id, candidate_id, media_id, opened_at) "
        "VALUES (?1, ?2, ?3, ?4, ?5)",
        id, decision, candidate, "media-" + id, opened_at);
  }

  // Works on dec-1 only. An error fails the test and comes back as an empty list.
  std::vector<OpenedInPlace> take(const std::string& a, const std::string& b,
                                  std::int64_t at = kAnswer) {
    auto taken = store::Provenance(store()).take_pending_opens("dec-1", a, b, at);
    EXPECT_TRUE(taken) << taken.error().message();
    return taken ? *taken : std::vector<OpenedInPlace>{};
  }

  // Reads the rows of every decision, so a test sees what was spared as well as what was removed.
  std::vector<std::string> pending_ids() {
    std::vector<std::string> ids;
    auto stmt = conn().prepare("SELECT id FROM pending_opens ORDER BY id");
    EXPECT_TRUE(stmt);
    while (stmt && *stmt->step()) ids.push_back(*stmt->text(0));
    return ids;
  }

  // ASSERT_TRUE needs a void function and leaves only this helper; the calling test runs on.
  void record(const kernel::PreferenceEvent& e) {
    auto ok = store::History(store()).record_preference("dec-1", e, std::nullopt);
    ASSERT_TRUE(ok) << ok.error().message();
  }
};

// Builds the value expected for a row that open_at inserted with the same id.
OpenedInPlace opened(const std::string& id, const std::string& candidate, std::int64_t at,
                     std::int64_t duration) {
  return {CandidateId(candidate), MediaId("media-" + id), at, duration};
}

TEST_F(Provenance, AnOpenIsRecordedWithAFreshIdEachTime) {
  ASSERT_TRUE(store::Provenance(store()).record_open("dec-1", "cand-a", "m-1"));
  ASSERT_TRUE(store::Provenance(store()).record_open("dec-1", "cand-a", "m-1"));
  // Counting distinct ids gives 2 only if the two identical calls made two different ids. The
  // length 41 is the 5 characters of "open-" plus 36 more.
  EXPECT_EQ(count("SELECT COUNT(DISTINCT id) FROM pending_opens WHERE decision_id = 'dec-1' AND "
                  "candidate_id = 'cand-a' AND media_id = 'm-1' AND opened_at > 0 AND "
                  "id GLOB 'open-[0-9a-f]*' AND length(id) = 41"),
            2);
  // pending_opens refers to decisions, so an unknown decision is refused by the database and not
  // by a check with an error kind of its own.
  auto unknown = store::Provenance(store()).record_open("dec-none", "cand-a", "m-1");
  ASSERT_FALSE(unknown);
  EXPECT_EQ(unknown.error().kind(), StoreError::Kind::Sqlite);
}

TEST_F(Provenance, AnAnswerTakesTheOpensOfTheLastFiveMinutesAndDropsTheRest) {
  // Six minutes are 360000 ms, beyond the window of 300000, while one minute gives a duration of
  // 60000. The old open is deleted as well, so no later answer can meet it.
  open_at("six", "cand-a", kAnswer - 6 * kMinute);
  open_at("one", "cand-b", kAnswer - kMinute);
  EXPECT_EQ(take("cand-a", "cand-b"),
            (std::vector<OpenedInPlace>{opened("one", "cand-b", kAnswer - kMinute, 60000)}));
  EXPECT_TRUE(pending_ids().empty());
}

TEST_F(Provenance, TheWindowHoldsItsStartAndAnOpenAfterTheAnswerTakesNoTime) {
  struct Case {
    std::int64_t age;                      // answer time minus opened_at
    std::optional<std::int64_t> duration;  // none: dropped
  };
  // The window includes its start: an age of 300000 is kept and 300001 is dropped. An open stamped
  // 5000 ms after the answer would last -5000, so its duration is held at 0 while its opened_at
  // stays as stored.
  const Case cases[] = {
      {300000, 300000}, {300001, std::nullopt}, {0, 0}, {-5000, 0}, {1, 1},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.age);
    // The id x can be used again in each round because the take before it emptied the table, even
    // when the open was too old to be returned.
    open_at("x", "cand-a", kAnswer - c.age);
    std::vector<OpenedInPlace> expected;
    if (c.duration) expected.push_back(opened("x", "cand-a", kAnswer - c.age, *c.duration));
    EXPECT_EQ(take("cand-a", "cand-b"), expected);
    EXPECT_TRUE(pending_ids().empty());
  }
}

TEST_F(Provenance, OpensComeOldestFirstAndOnlyForThePairInItsDecision) {
  // Inserted in the reverse of the expected order. open-0 is the oldest; open-1 and open-2 share
  // one time, so their ids decide.
  open_at("open-2", "cand-b", kAnswer - 10);
  open_at("open-1", "cand-a", kAnswer - 10);
  open_at("open-0", "cand-b", kAnswer - 20);
  open_at("third", "cand-c", kAnswer - 10);
  open_at("elsewhere", "cand-a", kAnswer - 10, "dec-2");
  const std::vector<OpenedInPlace> expected{opened("open-0", "cand-b", kAnswer - 20, 20),
                                            opened("open-1", "cand-a", kAnswer - 10, 10),
                                            opened("open-2", "cand-b", kAnswer - 10, 10)};
  // Taking deletes the rows. The rollback brings them back, so the call with the pair swapped
  // meets the same opens. ROLLBACK TO keeps the savepoint itself, hence the RELEASE after it.
  run("SAVEPOINT before");
  EXPECT_EQ(take("cand-a", "cand-b"), expected);
  EXPECT_EQ(pending_ids(), (std::vector<std::string>{"elsewhere", "third"}));
  run("ROLLBACK TO before");
  run("RELEASE before");
  EXPECT_EQ(take("cand-b", "cand-a"), expected);
}

TEST_F(Provenance, ASkipDiscardsOnlyThePairsOpens) {
  // Clearing when nothing is pending counts as success.
  ASSERT_TRUE(store::Provenance(store()).clear_pending_opens("dec-1", "cand-a", "cand-b"));
  open_at("a", "cand-a", 1);
  open_at("b", "cand-b", 2);
  open_at("c", "cand-c", 3);
  open_at("elsewhere", "cand-b", 4, "dec-2");
  // The pair is named in the opposite order to the first call, and no time is passed: opens are
  // discarded whatever their age.
  ASSERT_TRUE(store::Provenance(store()).clear_pending_opens("dec-1", "cand-b", "cand-a"));
  EXPECT_EQ(pending_ids(), (std::vector<std::string>{"c", "elsewhere"}));
}

TEST_F(Provenance, ProvenanceIsWrittenOnceAndReadBack) {
  record(answer("ev-1", "cand-a", "cand-b"));
  const JudgementProvenance first = sample_provenance();
  ASSERT_TRUE(store::Provenance(store()).record_judgement_provenance("ev-1", first));
  JudgementProvenance second;
  second.consumed_evidence = json_value(R"(["other"])");
  // A second write for the same event reports success but changes nothing, as the read below shows
  // by returning the first value.
  ASSERT_TRUE(store::Provenance(store()).record_judgement_provenance("ev-1", second));

  auto read = store::Provenance(store()).judgement_provenance("ev-1");
  ASSERT_TRUE(read) << read.error().message();
  EXPECT_EQ(*read, first);
  // The column holds exactly the text that json_text gives, so other readers of the payload can
  // rely on that form.
  EXPECT_EQ(testing::text_of(conn(), "SELECT payload_json FROM judgement_provenance"),
            model::json_text(first));
  EXPECT_EQ(count("SELECT COUNT(*) FROM judgement_provenance WHERE recorded_at > 0"), 1);

  // An event without provenance is not an error: the read succeeds and holds an empty optional.
  auto none = store::Provenance(store()).judgement_provenance("ev-unanswered");
  ASSERT_TRUE(none) << none.error().message();
  EXPECT_FALSE(*none);

  auto orphan = store::Provenance(store()).record_judgement_provenance("ev-none", first);
  ASSERT_FALSE(orphan);
  EXPECT_EQ(orphan.error().kind(), StoreError::Kind::Sqlite);
}

TEST_F(Provenance, AStoredPayloadIsReadStrictly) {
  record(answer("ev-1", "cand-a", "cand-b"));
  struct Case {
    const char* payload;
    bool reads;
  };
  // An empty object is complete and reads as all defaults. A side with just these three members is
  // refused, so a partial entry is not filled up from defaults.
  const Case cases[] = {
      {"{}", true},  {"not json", false},
      {"", false},   {R"({"sides":[{"position":"A","candidate":"cand-a","items":[]}]})", false},
      {"[]", false},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.payload);
    // The table takes one row per event and its triggers refuse UPDATE and DELETE, so rolling back
    // is how one payload makes room for the next.
    run("SAVEPOINT stored");
    run("INSERT INTO judgement_provenance (event_id, payload_json, recorded_at) VALUES ('ev-1', "
        "?1, 1)",
        std::string(c.payload));
    auto read = store::Provenance(store()).judgement_provenance("ev-1");
    EXPECT_EQ(read.has_value(), c.reads);
    if (read) {
      // A stored {} is provenance with default values, which differs from the empty optional for a
      // missing row.
      EXPECT_EQ(*read, std::optional<JudgementProvenance>(JudgementProvenance{}));
    } else {
      EXPECT_EQ(read.error().kind(), StoreError::Kind::Corrupt);
    }
    run("ROLLBACK TO stored");
    run("RELEASE stored");
  }
}

TEST_F(Provenance, ADecisionsPayloadsReadInOneWalkReadAsEachEventsOwn) {
  struct Case {
    const char* event;
    std::optional<std::string> payload;  // none: no provenance
    bool retired = false;
  };
  const std::string sample = model::json_text(sample_provenance());
  // Mixes readable, broken and absent payloads with retired and standing events. Retiring ev-4
  // must not drop its payload from the walk.
  const Case cases[] = {
      {"ev-1", sample},
      {"ev-2", std::nullopt},
      {"ev-3", "not json"},
      {"ev-4", "{}", true},
      {"ev-5", R"({"sides":[{"position":"A","candidate":"cand-a","items":[]}]})"},
      {"ev-6", std::nullopt, true},
  };
  for (const auto& c : cases) {
    record(answer(c.event, "cand-a", "cand-b"));
    if (c.payload)
      run("INSERT INTO judgement_provenance (event_id, payload_json, recorded_at) "
          "VALUES (?1, ?2, 1)",
          std::string(c.event), *c.payload);
    if (c.retired) {
      ASSERT_TRUE(store::History(store()).retire_event(c.event, "dec-1",
                                                        RetirementReason::UserWithdrawn));
    }
  }
  // Another decision's answer with provenance is not among them.
  ASSERT_TRUE(store::History(store()).record_preference("dec-2", answer("ev-9", "cand-x", "cand-y"),
                                                        std::nullopt));
  ASSERT_TRUE(store::Provenance(store()).record_judgement_provenance("ev-9", sample_provenance()));

  auto payloads = store::Provenance(store()).decision_payloads("dec-1");
  ASSERT_TRUE(payloads) << payloads.error().message();
  EXPECT_FALSE(payloads->contains("ev-9"));
  for (const auto& c : cases) {
    SCOPED_TRACE(c.event);
    const auto found = payloads->find(std::string_view(c.event));
    // A broken payload is still listed, since the walk hands out the text unparsed; an event
    // without a row has no entry at all.
    ASSERT_EQ(found != payloads->end(), c.payload.has_value());
    // provenance_of does the parsing, and a missing entry goes in as nullopt. Its result must
    // match the single read, down to the message of the error.
    const auto walked = provenance_of(found == payloads->end()
                                          ? std::nullopt
                                          : std::optional<std::string_view>(found->second));
    const auto own = store::Provenance(store()).judgement_provenance(c.event);
    ASSERT_EQ(walked.has_value(), own.has_value());
    if (own)
      EXPECT_EQ(*walked, *own);
    else
      EXPECT_EQ(walked.error().message(), own.error().message());
  }
}

TEST_F(Provenance, ProvenanceAndEventsCannotBeChangedWhileTheirDecisionStands) {
  // Both tables need a row before the refusals are tried, because a row trigger does not fire on
  // an empty table.
  record(answer("ev-1", "cand-a", "cand-b"));
  ASSERT_TRUE(store::Provenance(store()).record_judgement_provenance("ev-1", sample_provenance()));
  struct Case {
    const char* sql;
    const char* message;
  };
  const Case cases[] = {
      {"UPDATE judgement_provenance SET payload_json = '{}'",
       "judgement provenance is append-only: record a new answer instead"},
      {"DELETE FROM judgement_provenance",
       "judgement provenance is append-only: retire the answer instead"},
      {"UPDATE preference_events SET blind = 1",
       "preference history is append-only: use a new event to supersede"},
      {"DELETE FROM preference_events",
       "preference history is append-only: retire the event instead"},
  };
  for (const auto& c : cases) {
    auto refused = conn().execute(c.sql);
    ASSERT_FALSE(refused) << c.sql;
    EXPECT_EQ(StoreError(refused.error()).message(), std::string("database error: ") + c.message);
  }
  EXPECT_EQ(count("SELECT COUNT(*) FROM judgement_provenance"), 1);

  // The cascade deletes from the same two tables whose triggers refused a direct DELETE above, so
  // those triggers have to let rows go when their decision goes.
  run("DELETE FROM decisions WHERE id = 'dec-1'");
  EXPECT_EQ(count("SELECT COUNT(*) FROM judgement_provenance"), 0);
  EXPECT_EQ(count("SELECT COUNT(*) FROM preference_events"), 0);
}

// The answer's road: event, log row, opens taken and provenance written in one transaction.
TEST_F(Provenance, AFailedProvenanceWriteUndoesTheWholeAnswer) {
  // Inserted before the transaction begins, so a rollback restores this row and does not remove
  // it.
  open_at("open-1", "cand-a", kAnswer - kMinute);
  // The failing round comes first. The second can use the same event id and the same open only
  // because the first left nothing behind.
  for (const bool fail : {true, false}) {
    SCOPED_TRACE(fail ? "provenance fails" : "provenance written");
    auto tx = sqlite::Transaction::begin(conn());
    ASSERT_TRUE(tx) << tx.error().describe();
    record(answer("ev-1", "cand-a", "cand-b"));
    ASSERT_TRUE(store::CommandLog(store()).append_command("dec-1", R"({"op":"record_preference"})",
                                                          std::nullopt));
    auto taken =
        store::Provenance(store()).take_pending_opens("dec-1", "cand-a", "cand-b", kAnswer);
    ASSERT_TRUE(taken) << taken.error().message();
    JudgementProvenance p;
    p.in_place = *taken;
    // A provenance naming an event that was never stored fails on its reference.
    auto written =
        store::Provenance(store()).record_judgement_provenance(fail ? "ev-other" : "ev-1", p);
    ASSERT_EQ(written.has_value(), !fail);
    if (fail) {
      // The event, the log row and the deletion of the open had all succeeded by now; they are
      // undone together.
      tx->rollback();
      EXPECT_EQ(count("SELECT COUNT(*) FROM preference_events"), 0);
      EXPECT_EQ(count("SELECT COUNT(*) FROM command_log"), 0);
      EXPECT_EQ(pending_ids(), (std::vector<std::string>{"open-1"}));
      continue;
    }
    ASSERT_TRUE(tx->commit());
    auto read = store::Provenance(store()).judgement_provenance("ev-1");
    ASSERT_TRUE(read && *read);
    EXPECT_EQ((*read)->in_place,
              (std::vector<OpenedInPlace>{opened("open-1", "cand-a", kAnswer - kMinute, 60000)}));
    EXPECT_TRUE(pending_ids().empty());
  }
}

}  // namespace
}  // namespace parimonde::store
