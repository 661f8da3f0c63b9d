// The decision record read from the store: the census and its order, what model judges
// pulled, the coverage gaps, the inferred pairs and the notes of every compared pair.
#include "apps/desktop/export/record.hpp"

#include <random>
#include <set>

#include <gtest/gtest.h>

#include "apps/desktop/export/tests/exporting_fixture.hpp"
#include "store/annotations.hpp"
#include "support/json.hpp"

namespace parimonde::desktop::exporting {
namespace {

using parimonde::exporting::JudgeTally;
using store::model::SideViewing;

// Titles differ from ids, so a test can tell whether the record shows a candidate's title or falls
// back to its id.
class Record : public testing::Exporting {
 protected:
  void SetUp() override {
    Exporting::SetUp();
    add_decision("dec-1");
    for (const char* id : {"c-a", "c-b", "c-c", "c-d"})
      add_candidate("dec-1", id, std::string("title ") + id);
  }
};

TEST_F(Record, TalliesSortByCountThenNameWithTheOwnerFirstAndPersonBeforeModel) {
  using kernel::Source;
  // An answer without a judge's name belongs to the owner, whose tally has an empty name.
  judge("dec-1", "ev-o1", "c-a", "c-b", "c-a");
  judge("dec-1", "ev-o2", "c-a", "c-c", "c-a", Source::USER, "", true);
  judge("dec-1", "ev-ap1", "c-a", "c-b", "c-a", Source::USER, "Al");
  judge("dec-1", "ev-ap2", "c-a", "c-c", "c-a", Source::USER, "Al");
  judge("dec-1", "ev-am1", "c-b", "c-d", "c-b", Source::AI_SUGGESTED, "Al");
  // Suggested and accepted answers of a model go into one tally, apart from the person who is also
  // called Al.
  judge("dec-1", "ev-am2", "c-c", "c-d", "c-c", Source::AI_ACCEPTED, "Al", true);
  judge("dec-1", "ev-b1", "c-a", "c-b", "c-a", Source::USER, "Bo");
  judge("dec-1", "ev-b2", "c-a", "c-d", "c-a", Source::USER, "Bo");
  for (const char* other : {"c-b", "c-c", "c-d"})
    judge("dec-1", std::string("ev-c-") + other, "c-a", other, "c-a", Source::USER, "Cy");
  const auto census = read("dec-1").record.census;
  // Cy leads with three. The four tallies of two are then ordered by name, where the owner's empty
  // one comes first and the person Al stands before the model Al.
  EXPECT_EQ(
      census.judges,
      (std::vector<JudgeTally>{
          {"Cy", 3, false}, {"", 2, false}, {"Al", 2, false}, {"Al", 2, true}, {"Bo", 2, false}}));
  // The owner, Al, the model Al and Bo give two each and Cy three, 11 in all. The two blind ones
  // are ev-o2 and ev-am2.
  EXPECT_EQ(census.direct, 11u);
  EXPECT_EQ(census.by_person, 9u);
  EXPECT_EQ(census.by_model, 2u);
  EXPECT_EQ(census.blind, 2u);
}

TEST_F(Record, SaysWhatEachModelJudgePulled) {
  struct Case {
    const char* consumed;
    const char* pulled;
  };
  // A whole, non-negative blob_count wins over the list of blobs: 2 with one blob listed says 2
  // files. With -1 or 1.5 the list is counted instead. Candidates that are no list count as none,
  // and so does a summary that is no object.
  const std::vector<Case> cases{
      {R"({"candidates":["c-a"]})", "evidence for 1 candidate"},
      {R"({"candidates":["c-a","c-b"],"blobs":[{},{},{}]})",
       "evidence for 2 candidates and 3 files"},
      {R"({"blob_count":1})", "1 file"},
      {R"({"blob_count":2,"blobs":[{}]})", "2 files"},
      {R"({"blob_count":-1,"blobs":[{},{}]})", "2 files"},
      {R"({"blob_count":1.5,"blobs":[{}]})", "1 file"},
      {R"({"candidates":"c-a","blob_count":0})", "nothing beyond the pair itself"},
      {R"({})", "nothing beyond the pair itself"},
      {R"("everything")", "nothing beyond the pair itself"},
  };
  // One pair, a judge each: the relations stand in judge order, so the judges are named so.
  for (std::size_t k = 0; k < cases.size(); ++k) {
    // Nine cases give the names "judge 0" to "judge 8", whose text order is their number order.
    // From an eleventh case on, "judge 10" would sort before "judge 2" and the indexes below would
    // no longer match.
    const std::string event = "ev-" + std::to_string(k);
    // The right candidate wins, so the check below can tell the preferred order from the order in
    // which the pair was shown.
    judge("dec-1", event, "c-a", "c-b", "c-b", kernel::Source::AI_SUGGESTED,
          "judge " + std::to_string(k));
    auto parsed = support::json::parse(cases[k].consumed);
    ASSERT_TRUE(parsed);
    provenance(event, {}, {}, parsed->take_root());
  }
  // Neither a person's answer nor a model's without a summary has an entry.
  judge("dec-1", "ev-person", "c-a", "c-b", "c-a", kernel::Source::USER, "judge z");
  provenance("ev-person", {}, {}, support::json::Value::object());
  // Reuses the name "judge 0" on another pair, so an entry made for it by mistake would change the
  // size checked below.
  judge("dec-1", "ev-bare", "c-c", "c-d", "c-c", kernel::Source::AI_ACCEPTED, "judge 0");
  provenance("ev-bare", {});

  const auto evidence = read("dec-1").record.model_evidence;
  // Stops the test on a wrong size, as the loop indexes both lists together.
  ASSERT_EQ(evidence.size(), cases.size());
  for (std::size_t k = 0; k < cases.size(); ++k) {
    EXPECT_EQ(evidence[k].judge, "judge " + std::to_string(k));
    EXPECT_EQ(evidence[k].left, "title c-b");  // the preferred one first
    EXPECT_EQ(evidence[k].right, "title c-a");
    EXPECT_EQ(evidence[k].pulled, cases[k].pulled) << cases[k].consumed;
  }
}

// A viewing with nothing but a position, a candidate and a coverage from 0 to 1.
SideViewing side(const char* position, const char* candidate, double coverage) {
  return {position, kernel::CandidateId(candidate), coverage, {}};
}

TEST_F(Record, ACoverageGapIsASideSeenLessThanHalfAndOpenedFilesAreListed) {
  judge("dec-1", "ev-1", "c-a", "c-b", "c-a");
  // Exactly half is enough: neither 0.5 nor 0.7 is a gap.
  provenance("ev-1", {side("A", "c-a", 0.5), side("B", "c-b", 0.7)});
  judge("dec-1", "ev-2", "c-a", "c-c", std::nullopt);
  // The positions are the reverse of the answer's left and right. Both sides were seen 0.49, yet a
  // single gap is expected, for c-c on side A.
  provenance("ev-2", {side("A", "c-c", 0.49), side("B", "c-a", 0.49)},
             {{kernel::CandidateId("c-c"), {}, 5, 1500},
              {kernel::CandidateId("c-gone"), {}, 6, std::nullopt}});
  const Read r = read("dec-1");
  ASSERT_EQ(r.record.gaps.coverage.size(), 1u);
  const auto& gap = r.record.gaps.coverage[0];
  EXPECT_EQ(gap.side, "title c-c");
  EXPECT_EQ(gap.coverage, 0.49);
  // The pair is named in the answer's order, c-a then c-c, although side A showed c-c.
  EXPECT_EQ(gap.left + " / " + gap.right, "title c-a / title c-c");
  // A time that was not recorded stays absent instead of becoming 0, and c-gone, which is no
  // candidate of the decision, is shown by its id.
  EXPECT_EQ(r.record.gaps.in_place, (std::vector<parimonde::exporting::InPlace>{
                                        {1500, "title c-c"}, {std::nullopt, "c-gone"}}));
  // c-c, tied with c-a, stands above c-b by inference: the earlier candidate named first.
  EXPECT_EQ(r.record.gaps.inferred_pairs,
            (std::vector<parimonde::exporting::PairNames>{{"title c-b", "title c-c"}}));
  EXPECT_FALSE(r.record.gaps.cyclic);
}

TEST_F(Record, InferredPairsAndTheNotesOfEveryComparedPairReadOnce) {
  judge("dec-1", "ev-1", "c-a", "c-b", "c-a");
  // The same pair in the other order with the same winner: together with ev-1 it makes one direct
  // relation, not two.
  judge("dec-1", "ev-2", "c-b", "c-a", "c-a");
  judge("dec-1", "ev-3", "c-b", "c-c", "c-b");
  judge("dec-1", "ev-4", "c-d", "c-a", "c-d");
  // Withdrawing ev-4 removes its relation, but c-a and c-d still count as a compared pair for the
  // notes.
  commit("dec-1",
         command::RetireEvent{kernel::EventId("ev-4"), store::RetirementReason::UserWithdrawn});
  note("dec-1", "note-1", "c-b", "c-a", "first", "", 10);
  note("dec-1", "note-2", "c-a", "c-b", "second", "Sam", 20);
  note("dec-1", "note-3", "c-a", "c-d", "on a withdrawn answer", "", 30);
  note("dec-1", "note-4", "c-c", "c-d", "never compared", "", 40);

  const Read r = read("dec-1");
  // From c-a over c-b and c-b over c-c follows c-a over c-c. Nothing is inferred for c-d, as its
  // only answer is withdrawn.
  EXPECT_EQ(r.record.gaps.inferred_pairs,
            (std::vector<parimonde::exporting::PairNames>{{"title c-a", "title c-c"}}));
  // Notes written on either order of a pair come together under one order, the newest first: the
  // one from 20 before the one from 10. The note on c-c and c-d is left out because that pair has
  // no answer at all.
  EXPECT_EQ(r.record.notes, (std::vector<parimonde::exporting::PairNote>{
                                {"title c-a", "title c-b", "Sam", "second"},
                                {"title c-a", "title c-b", "", "first"},
                                {"title c-a", "title c-d", "", "on a withdrawn answer"}}));
  EXPECT_EQ(r.record.census.direct, 2u);
  EXPECT_EQ(r.record.census.inferred, 1u);

  // An id missing from the list of names is shown as itself.
  auto lock = store().lock();
  auto graph = store::History(**lock).current_graph("dec-1");
  ASSERT_TRUE(graph);
  // Dropping the first of the listed candidates takes away the title of c-a, but not its place in
  // the graph.
  auto partial = decision_record(**lock, "dec-1", *graph, kernel::RankingStatus{}, 0,
                                 std::span(r.candidates).subspan(1));
  ASSERT_TRUE(partial);
  EXPECT_EQ(partial->notes[0].left, "c-a");
  EXPECT_EQ(partial->gaps.inferred_pairs[0].left, "c-a");
}

TEST_F(Record, AStoreReadThatFailsEndsIt) {
  judge("dec-1", "ev-1", "c-a", "c-b", "c-a");
  // Written by SQL, as the provenance helper takes typed values and could not store text that does
  // not parse.
  run("INSERT INTO judgement_provenance (event_id, payload_json, recorded_at) "
      "VALUES ('ev-1', 'not json', 0)");
  auto lock = store().lock();
  auto graph = store::History(**lock).current_graph("dec-1");
  ASSERT_TRUE(graph);
  auto record = decision_record(**lock, "dec-1", *graph, kernel::RankingStatus{}, 0, {});
  ASSERT_FALSE(record);
  // Only the start is compared; the rest of the message depends on what the parser reports.
  EXPECT_TRUE(record.error().message().starts_with("stored data could not be read: "))
      << record.error().message();
}

// Of several things that do not read, the record fails with the first that reading them one
// by one meets: the events, then the notes, then a standing answer's provenance.
TEST_F(Record, TheFirstFailureIsAnEventsThenANotesThenAProvenances) {
  struct Case {
    bool event, note, provenance;
    const char* fails_with;  // "event", "note" or "provenance"
  };
  // The rows with several failures settle the order: an event hides the other two, and a note
  // hides the provenance.
  const Case cases[] = {
      {true, false, false, "event"},      {true, true, true, "event"},
      {false, true, false, "note"},       {false, true, true, "note"},
      {false, false, true, "provenance"},
  };
  int n = 0;
  for (const Case& c : cases) {
    // A decision for each case keeps the damaged rows of one from showing up in the next.
    const std::string decision = "dec-f" + std::to_string(n++);
    SCOPED_TRACE(decision);
    add_decision(decision);
    for (const char* id : {"-a", "-b", "-c"}) add_candidate(decision, decision + id);
    const std::string a = decision + "-a", b = decision + "-b", cc = decision + "-c";
    // The second answer is there to carry the bad provenance, on another pair than the note, so
    // the note cannot be met first just by sharing a pair.
    judge(decision, decision + "-ev-1", a, b, a);
    judge(decision, decision + "-ev-2", b, cc, b);
    note(decision, decision + "-note", b, a, "words", "", 1);
    if (c.provenance)
      run("INSERT INTO judgement_provenance (event_id, payload_json, recorded_at) "
          "VALUES (?1, 'not json', 0)",
          decision + "-ev-2");
    // An opening brace alone is unfinished JSON, so the note is found but does not read.
    if (c.note) run("UPDATE annotations SET locus_json = '{' WHERE id = ?1", decision + "-note");
    // The bare word tie is not JSON either: a JSON string would need its own quotes. The row goes
    // in after the proper answers, so they are recorded without trouble.
    if (c.event)
      run("INSERT INTO preference_events (id, decision_id, left_candidate_id, "
          "right_candidate_id, outcome_json, source, created_at) "
          "VALUES (?1, ?2, ?3, ?4, 'tie', 'USER', 1)",
          decision + "-ev-3", decision, a, cc);

    auto lock = store().lock();
    ASSERT_TRUE(lock);
    store::Store& s = **lock;
    // The expected text comes from the store's own reader of the damaged row, so the test pins
    // which failure wins and not how it is worded.
    const std::string expected =
        std::string_view(c.fails_with) == "event"
            ? store::History(s).load_events(decision).error().message()
        : std::string_view(c.fails_with) == "note"
            ? store::Annotations(s).annotations_for_pair(decision, a, b).error().message()
            : store::Provenance(s).judgement_provenance(decision + "-ev-2").error().message();
    // With an event that does not read there is no graph of them: one without relations.
    const std::vector<kernel::CandidateId> pair{kernel::CandidateId(a), kernel::CandidateId(b)};
    auto current = store::History(s).current_graph(decision);
    // Needs at least an empty graph, since decision_record takes one in any case; the event
    // failure must then come from its own reading.
    auto graph = current ? std::move(*current) : *kernel::PreferenceGraph::build_inner(pair, {}, {});
    const auto record = decision_record(s, decision, graph, kernel::RankingStatus{}, 0, {});
    ASSERT_FALSE(record);
    EXPECT_EQ(record.error().message(), expected);
  }
}

// Random answers (both orders of a pair, some withdrawn), their provenance (some missing,
// some that does not read) and notes (several a pair, on either order, some edited): the
// reading made in a few walks is what asking each event and each pair gives, and the
// record fails exactly when a standing answer's provenance does not read.
TEST_F(Record, TheReadingIsWhatEachEventAndEachPairReadOnItsOwnGive) {
  const std::vector<std::string> ids{"c-a", "c-b", "c-c", "c-d"};
  // Each seed gets its own decision, so what an earlier round left in the store plays no part in
  // the next.
  for (unsigned seed = 1; seed <= 6; ++seed) {
    SCOPED_TRACE(seed);
    const std::string decision = "dec-r" + std::to_string(seed);
    add_decision(decision);
    for (const std::string& id : ids) add_candidate(decision, decision + id, "title " + id);
    std::mt19937 rng(seed);
    // A remainder and not a library distribution: mt19937 gives the same numbers everywhere, while
    // distributions may differ between libraries. A failing seed can so be repeated.
    const auto pick = [&](std::size_t n) { return static_cast<std::size_t>(rng() % n); };
    std::vector<std::string> events;
    std::vector<std::pair<std::string, std::pair<std::string, std::string>>> notes;  // current
    for (int k = 0; k < 30; ++k) {
      const std::string left = decision + ids[pick(ids.size())];
      std::string right = decision + ids[pick(ids.size())];
      // An answer needs two different candidates. A repeated draw is replaced by c-a, or by c-b
      // when the left one is c-a.
      if (right == left) right = decision + (left.ends_with("c-a") ? "c-b" : "c-a");
      const std::string event = decision + "-ev-" + std::to_string(k);
      // On average one round in five writes a note, one withdraws an answer and three go on to a
      // new answer below.
      switch (pick(5)) {
        case 0: {
          // A note, now and then an edit of an earlier one on the same pair.
          const std::string id = decision + "-note-" + std::to_string(k);
          store::model::Annotation a;
          a.id = id;
          std::pair<std::string, std::string> on{left, right};
          // About one note in three edits an earlier one. The edit keeps the pair of the note it
          // replaces, which leaves the list, so no note is replaced twice.
          if (!notes.empty() && pick(3) == 0) {
            const std::size_t edited = pick(notes.size());
            a.supersedes = notes[edited].first;
            on = notes[edited].second;
            notes.erase(notes.begin() + static_cast<std::ptrdiff_t>(edited));
          }
          a.subject.value = store::model::ComparisonSubject{kernel::CandidateId(on.first),
                                                            kernel::CandidateId(on.second), 1};
          a.note = "on " + id;
          // Only the times 0 to 3 occur, so notes on one pair often share a time and both ways of
          // reading must order such ties alike.
          a.created = static_cast<std::int64_t>(pick(4));
          commit(decision, command::Annotate{a});
          notes.emplace_back(id, on);
          // Goes to the next round of the loop; a break would only leave the switch and add an
          // answer below.
          continue;
        }
        case 1:
          if (events.empty()) continue;
          // The id stays in the list, so an answer can be withdrawn a second time.
          commit(decision, command::RetireEvent{kernel::EventId(events[pick(events.size())]),
                                                store::RetirementReason::UserWithdrawn});
          continue;
        default:
          break;
      }
      // Two draws in three prefer the left candidate, the third prefers neither.
      judge(decision, event, left, right, pick(3) ? std::optional(left) : std::nullopt);
      events.push_back(event);
      switch (pick(4)) {
        case 0:
          break;  // no provenance
        case 1:
          // Two ways of not reading: text that is no JSON, and good JSON whose side lacks its
          // fields.
          if (pick(2) == 0)
            run("INSERT INTO judgement_provenance (event_id, payload_json, recorded_at) "
                "VALUES (?1, 'not json', 0)",
                event);
          else
            run("INSERT INTO judgement_provenance (event_id, payload_json, recorded_at) "
                "VALUES (?1, '{\"sides\":[{}]}', 0)",
                event);
          break;
        default:
          // One side only, with a coverage on either side of the half that marks a gap.
          provenance(event, {{"A", kernel::CandidateId(left), pick(2) ? 0.25 : 1.0, {}}});
      }
    }

    auto lock = store().lock();
    ASSERT_TRUE(lock);
    store::Store& s = **lock;
    auto reading = read_record(s, decision);
    // Must succeed even with bad provenance, which the reading keeps as stored text and parses
    // later. Only the record built from it may fail.
    ASSERT_TRUE(reading) << reading.error().message();
    auto loaded = store::History(s).load_events(decision);
    ASSERT_TRUE(loaded);
    auto made = reading->events.events();
    ASSERT_TRUE(made) << made.error().message();
    ASSERT_EQ(*made, *loaded);

    std::vector<parimonde::exporting::PairNote> own_notes;  // pair by pair, first compared first
    std::set<std::pair<std::string, std::string>> compared;
    for (const kernel::PreferenceEvent& e : *loaded) {
      SCOPED_TRACE(e.id.text());
      const auto own = store::Provenance(s).judgement_provenance(e.id.view());
      const auto stored = reading->provenance.find(e.id.view());
      // An answer without a stored row is passed on as nothing, which must give the same result as
      // the store gives when asked for that event alone.
      const auto walked = store::provenance_of(
          stored == reading->provenance.end() ? std::nullopt
                                              : std::optional<std::string_view>(stored->second));
      // Both must succeed or both fail, then agree on the value or on the message.
      ASSERT_EQ(walked.has_value(), own.has_value());
      if (own)
        EXPECT_EQ(*walked, *own);
      else
        EXPECT_EQ(walked.error().message(), own.error().message());
      auto pair = store::canonical_pair(e.left.view(), e.right.view());
      // Comes after the provenance check, so that one runs for each event while the notes of a
      // pair are gathered once, at its first answer in either order.
      if (!compared.insert(pair).second) continue;
      // The pair is handed over reversed on purpose: the order of the two ids must not change
      // which notes come back.
      const auto notes = store::Annotations(s).annotations_for_pair(decision, pair.second, pair.first);
      ASSERT_TRUE(notes) << notes.error().message();
      for (const auto& n : *notes) own_notes.push_back({pair.first, pair.second, n.author, n.note});
    }
    // A graph without relations asks no provenance: the notes alone.
    std::vector<kernel::CandidateId> listed;
    for (const std::string& id : ids) listed.emplace_back(decision + id);
    const auto bare = kernel::PreferenceGraph::build_inner(listed, {}, {});
    ASSERT_TRUE(bare);
    // No names are passed, so the notes carry plain ids and can be compared with those gathered
    // above.
    const auto noted = decision_record(*reading, *bare, kernel::RankingStatus{}, 0, {});
    ASSERT_TRUE(noted) << noted.error().message();
    EXPECT_EQ(noted->notes, own_notes);

    auto graph = store::History(s).current_graph(decision);
    ASSERT_TRUE(graph);
    std::optional<std::string> unreadable;  // the first standing answer's failure
    // Walks the relations in the graph's own order and stops at the first that fails, as the
    // record must report that one. Bad provenance of a withdrawn answer is not met here and must
    // not make the record fail.
    for (const auto& r : graph->relations()) {
      const auto own = store::Provenance(s).judgement_provenance(graph->relations().event_id(r));
      if (!own) {
        unreadable = own.error().message();
        break;
      }
    }
    const auto record = decision_record(*reading, *graph, kernel::RankingStatus{}, 0, {});
    // Holds in both directions: the record fails if such an answer was found, and succeeds if none
    // was.
    ASSERT_EQ(record.has_value(), !unreadable);
    if (!record) {
      EXPECT_EQ(record.error().message(), *unreadable);
    }
  }
}

}  // namespace
}  // namespace parimonde::desktop::exporting
