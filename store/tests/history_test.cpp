/*
 * Exercises the stored preference history: recording events, reading them back, retiring and
 * reinstating them, and building the graph from those that still stand. The fixture gives dec-1
 * the candidates a, b and c and adds none to dec-2. Events go in through record_preference or,
 * where a column needs unusual text, by a direct INSERT, and come out through load_events,
 * stored_events or current_graph. Retirement is kept in a table of its own and leaves the event
 * row in place, so the history and the graph can differ on purpose.
 */
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "store/candidates.hpp"
#include "store/history.hpp"
#include "store/store.hpp"
#include "store/tests/workspace.hpp"

namespace parimonde::store {
namespace {

using kernel::Attribution;
using kernel::CandidateId;
using kernel::EventId;
using kernel::Outcome;
using kernel::PreferenceEvent;
using kernel::Source;
using testing::text_of;

// Fills in only what the tests vary most; source, blind, attribution and context keep the defaults
// of PreferenceEvent. The outcome is taken by value so that it can be moved into the event.
PreferenceEvent event(const std::string& id, const std::string& left, const std::string& right,
                      Outcome outcome = Outcome::tie()) {
  PreferenceEvent e;
  e.id = EventId(id);
  e.left = CandidateId(left);
  e.right = CandidateId(right);
  e.outcome = std::move(outcome);
  return e;
}

class History : public testing::Workspace {
 protected:
  void SetUp() override {
    Workspace::SetUp();
    add_decision("dec-1");
    add_decision("dec-2");
    // Candidates name their decision, so the decisions are added before them.
    for (const char* c : {"a", "b", "c"}) add_candidate("dec-1", c);
  }

  // Passes no inferred expectation, so that column stays NULL. A failed ASSERT returns from this
  // helper only: the failure is reported, but the test body carries on after the call.
  void record(const PreferenceEvent& e, const std::string& decision = "dec-1") {
    auto ok = store::History(store()).record_preference(decision, e, std::nullopt);
    ASSERT_TRUE(ok) << ok.error().message();
  }

  // A row written directly, with texts the program's writer would never produce.
  void insert_row(const std::string& id, const std::string& outcome, const std::string& source,
                  std::int64_t blind, const std::optional<std::string>& judged_by,
                  std::int64_t created_at = 5) {
    // The decision and the pair are fixed. Outcome, source and judged_by are judged when a row is
    // read, not when it is inserted, which is why a malformed text gets as far as the table.
    run("INSERT INTO preference_events (id, decision_id, left_candidate_id, right_candidate_id, "
        "outcome_json, source, blind, created_at, judged_by) "
        "VALUES (?1, 'dec-1', 'a', 'b', ?2, ?3, ?4, ?5, ?6)",
        id, outcome, source, blind, created_at, judged_by);
  }

  // Keeps the order of the load, so a caller compares a sequence and not just a set. A failed load
  // is reported here and then gives an empty list.
  std::vector<std::string> loaded_ids(const std::string& decision = "dec-1") {
    std::vector<std::string> ids;
    auto events = store::History(store()).load_events(decision);
    EXPECT_TRUE(events) << events.error().message();
    if (events)
      for (const auto& e : *events) ids.push_back(e.id.text());
    return ids;
  }
};

TEST_F(History, EventsRoundTripWithEveryField) {
  // One event has its attribution set and the other has none, so both the JSON and the NULL form
  // of judged_by make the round trip.
  PreferenceEvent full = event("ev-1", "a", "b", Outcome::preferred(CandidateId("b")));
  full.source = Source::JUDGED_IN_PLACE;
  full.blind = true;
  full.attribution = Attribution{"judge-7", 4, {"text", "image"}};
  record(full);
  PreferenceEvent plain = event("ev-2", "b", "c", Outcome::skip());
  plain.source = Source::AI_ACCEPTED;
  // The expectation is an argument of its own and does not show in the loaded event, so it is
  // checked in its column further down.
  ASSERT_TRUE(store::History(store()).record_preference("dec-1", plain,
                                                        Outcome::preferred(CandidateId("c"))));
  // Recorded under the other decision: it must stay out of the list for dec-1, yet event_recorded,
  // which takes no decision, has to find it.
  record(event("ev-other", "a", "b"), "dec-2");

  auto events = store::History(store()).load_events("dec-1");
  ASSERT_TRUE(events) << events.error().message();
  EXPECT_EQ(*events, (std::vector<PreferenceEvent>{full, plain}));
  // Compared as raw text, key order included. A renamed key could still pass the round trip above
  // while rows stored earlier would no longer read.
  EXPECT_EQ(text_of(conn(), "SELECT judged_by FROM preference_events WHERE id = 'ev-1'"),
            R"({"judge":"judge-7","criterion_version":4,"slice":["text","image"]})");
  EXPECT_EQ(text_of(conn(), "SELECT outcome_json FROM preference_events WHERE id = 'ev-1'"),
            R"({"kind":"preferred","candidate":"b"})");
  EXPECT_EQ(text_of(conn(), "SELECT inferred_expectation FROM preference_events WHERE id = 'ev-2'"),
            R"({"kind":"preferred","candidate":"c"})");
  EXPECT_EQ(count("SELECT COUNT(*) FROM preference_events WHERE id = 'ev-1' AND "
                  "judged_by IS NOT NULL AND inferred_expectation IS NULL AND "
                  "context_snapshot_id IS NULL AND source = 'JUDGED_IN_PLACE' AND blind = 1"),
            1);
  EXPECT_EQ(count("SELECT COUNT(*) FROM preference_events WHERE id = 'ev-2' AND judged_by IS NULL"),
            1);

  EXPECT_TRUE(store::History(store()).event_recorded("ev-other").value());
  EXPECT_FALSE(store::History(store()).event_recorded("ev-none").value());
  // An unknown decision gives an empty list, not a NotFound error.
  EXPECT_TRUE(store::History(store()).load_events("dec-unknown").value().empty());

  // The same id again breaks the table's uniqueness.
  auto again = store::History(store()).record_preference("dec-2", full, std::nullopt);
  // Ids are unique across decisions: ev-1 already stands under dec-1, so dec-2 cannot take it
  // either.
  ASSERT_FALSE(again);
  EXPECT_EQ(again.error().kind(), StoreError::Kind::Sqlite);
}

TEST_F(History, EventsComeBackInRecordingOrderWhateverTheirTimes) {
  // Sorting by time or by id would both give ev-a, ev-m, ev-z, so the expected order can come only
  // from the order of insertion.
  insert_row("ev-z", R"({"kind":"tie"})", "USER", 0, std::nullopt, 300);
  insert_row("ev-a", R"({"kind":"tie"})", "USER", 0, std::nullopt, 100);
  insert_row("ev-m", R"({"kind":"tie"})", "USER", 0, std::nullopt, 200);
  EXPECT_EQ(loaded_ids(), (std::vector<std::string>{"ev-z", "ev-a", "ev-m"}));
}

TEST_F(History, StoredRowsAreReadAsTheyStand) {
  // Two liberties in one row: blind is 2 rather than 1, and judged_by has no slice.
  insert_row("ev-1", R"({"kind":"skip"})", "IMPORTED", 2, R"({"judge":"x","criterion_version":3})");
  insert_row("ev-2", R"({"kind":"tie"})", "USER", 0,
             R"({"criterion_version":1,"extra":[1],"judge":"y","slice":["s"]})");
  // The snapshot is inserted first because the event after it refers to ctx-1.
  run("INSERT INTO context_snapshots (id, decision_id, payload_json, created_at) "
      "VALUES ('ctx-1', 'dec-1', '{}', 1)");
  run("INSERT INTO preference_events (id, decision_id, left_candidate_id, right_candidate_id, "
      "outcome_json, source, context_snapshot_id, created_at) "
      "VALUES ('ev-3', 'dec-1', 'a', 'c', '{\"kind\":\"tie\"}', 'USER', 'ctx-1', 1)");

  auto events = store::History(store()).load_events("dec-1");
  ASSERT_TRUE(events) << events.error().message();
  ASSERT_EQ(events->size(), 3u);
  EXPECT_TRUE((*events)[0].blind);  // any non-zero integer
  EXPECT_EQ((*events)[0].source, Source::IMPORTED);
  // A missing slice reads as an empty list, whereas a missing criterion_version makes the whole
  // load fail.
  EXPECT_EQ((*events)[0].attribution, (Attribution{"x", 3, {}}));
  // The keys of this row stand in another order than the writer's and include an unknown one,
  // "extra"; neither matters to the reader.
  EXPECT_EQ((*events)[1].attribution, (Attribution{"y", 1, {"s"}}));
  EXPECT_FALSE((*events)[1].blind);
  EXPECT_EQ((*events)[2].context, kernel::ContextId("ctx-1"));
  EXPECT_EQ((*events)[0].context, std::nullopt);

  // Kept as stored and made into events later, they are the same.
  auto stored = store::History(store()).stored_events("dec-1");
  ASSERT_TRUE(stored) << stored.error().message();
  EXPECT_EQ(stored->size(), 3u);
  EXPECT_EQ(stored->events(), *events);
}

TEST_F(History, AnUnreadableRowFailsTheWholeLoad) {
  struct Case {
    const char* what;
    const char* outcome;
    const char* source;
    std::optional<std::string> judged_by;
  };
  // Each case spoils one column and keeps the others valid, so the failure can come only from that
  // one. Names must match exactly, without folding or trimming, and the text "null" in judged_by
  // is not the same as SQL NULL.
  const Case cases[] = {
      {"lower-case source", R"({"kind":"tie"})", "user", std::nullopt},
      {"empty source", R"({"kind":"tie"})", "", std::nullopt},
      {"source with blanks", R"({"kind":"tie"})", " USER", std::nullopt},
      {"judged_by holding the text null", R"({"kind":"tie"})", "USER", "null"},
      {"judged_by without criterion_version", R"({"kind":"tie"})", "USER", R"({"judge":"x"})"},
      {"judged_by with a repeated key", R"({"kind":"tie"})", "USER",
       R"({"judge":"x","judge":"y","criterion_version":1})"},
      {"unknown outcome kind", R"({"kind":"win"})", "USER", std::nullopt},
      {"preferred without candidate", R"({"kind":"preferred"})", "USER", std::nullopt},
      {"outcome not JSON", "tie", "USER", std::nullopt},
  };
  int n = 0;
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    run("DELETE FROM decisions WHERE id = 'dec-1'");  // takes its events along
    add_decision("dec-1");
    // A good row before the bad one: nothing is returned in part.
    insert_row("ev-good-" + std::to_string(n), R"({"kind":"tie"})", "USER", 0, std::nullopt);
    insert_row("ev-bad-" + std::to_string(n), c.outcome, c.source, 0, c.judged_by);
    // A later one that does not read either: the first one is the answer.
    insert_row("ev-later-" + std::to_string(n), R"({"kind":"lost"})", "USER", 0, std::nullopt);
    ++n;
    auto events = store::History(store()).load_events("dec-1");
    ASSERT_FALSE(events);
    EXPECT_EQ(events.error().kind(), StoreError::Kind::Corrupt);
    // With a start of 0, rfind can match only at the very beginning, so this is a prefix test: 0
    // when the message opens with the sentence, npos otherwise.
    EXPECT_EQ(events.error().message().rfind("stored data could not be read: ", 0), 0u)
        << events.error().message();
    // Stepped as stored, the rows fail only when made into events, and alike.
    auto stored = store::History(store()).stored_events("dec-1");
    ASSERT_TRUE(stored) << stored.error().message();
    auto made = stored->events();
    ASSERT_FALSE(made);
    // Comparing the whole message ties both paths to the same row and reason; the kind alone would
    // also accept a stop at the later row.
    EXPECT_EQ(made.error().message(), events.error().message());
  }
}

TEST_F(History, RetirementsAndReinstatements) {
  record(event("ev-1", "a", "b"));
  record(event("ev-2", "a", "c"));
  record(event("ev-3", "b", "c"));

  // The result has two levels: a failure, or an optional that is empty when the event is not
  // retired.
  EXPECT_EQ(store::History(store()).retirement_reason("ev-1").value(), std::nullopt);
  ASSERT_TRUE(
      store::History(store()).retire_event("ev-1", "dec-1", RetirementReason::UserWithdrawn));
  EXPECT_EQ(store::History(store()).retirement_reason("ev-1").value(),
            RetirementReason::UserWithdrawn);
  // Retiring again replaces the reason: still one row.
  ASSERT_TRUE(store::History(store()).retire_event("ev-1", "dec-1", RetirementReason::Undone));
  EXPECT_EQ(count("SELECT COUNT(*) FROM retired_events WHERE event_id = 'ev-1'"), 1);
  EXPECT_EQ(store::History(store()).retirement_reason("ev-1").value(), RetirementReason::Undone);
  ASSERT_TRUE(
      store::History(store()).retire_event("ev-2", "dec-1", RetirementReason::ContextChanged));
  EXPECT_EQ(text_of(conn(), "SELECT reason FROM retired_events WHERE event_id = 'ev-2'"),
            "CONTEXT_CHANGED");

  auto retired = store::History(store()).retired_events("dec-1");
  ASSERT_TRUE(retired);
  // Both events are retired, but undone holds only those whose present reason is Undone. ev-1 got
  // there by its second retirement, which replaced UserWithdrawn; ev-2 carries ContextChanged and
  // stays out.
  EXPECT_EQ(retired->retired, (std::set<EventId>{EventId("ev-1"), EventId("ev-2")}));
  EXPECT_EQ(retired->undone, (std::set<EventId>{EventId("ev-1")}));
  EXPECT_TRUE(store::History(store()).retired_events("dec-2").value().retired.empty());
  // Retired events stay in the history.
  EXPECT_EQ(loaded_ids(), (std::vector<std::string>{"ev-1", "ev-2", "ev-3"}));

  ASSERT_TRUE(store::History(store()).reinstate_event("ev-1"));
  EXPECT_EQ(store::History(store()).retirement_reason("ev-1").value(), std::nullopt);
  EXPECT_TRUE(store::History(store()).reinstate_event("ev-3"));  // no row: nothing to do
  EXPECT_EQ(store::History(store()).retired_events("dec-1").value().retired,
            (std::set<EventId>{EventId("ev-2")}));

  // Only a stored event can be retired.
  auto unknown =
      store::History(store()).retire_event("ev-none", "dec-1", RetirementReason::UserWithdrawn);
  ASSERT_FALSE(unknown);
  // The refusal comes from the database and so has the Sqlite kind; a caller that wants NotFound
  // has to look the event up first.
  EXPECT_EQ(unknown.error().kind(), StoreError::Kind::Sqlite);
}

TEST_F(History, AnUnreadableReasonStillRetires) {
  record(event("ev-1", "a", "b"));
  ASSERT_TRUE(store::History(store()).retire_event("ev-1", "dec-1", RetirementReason::Undone));
  // Names are matched exactly, so the lower-case text is not a known reason.
  run("UPDATE retired_events SET reason = 'undone' WHERE event_id = 'ev-1'");

  auto retired = store::History(store()).retired_events("dec-1");
  ASSERT_TRUE(retired) << retired.error().message();
  // The presence of the row alone retires the event. Its unreadable reason only keeps it out of
  // the undone set, so one bad text does not bring the event back into the graph or fail the read
  // for the whole decision.
  EXPECT_TRUE(retired->is_retired(EventId("ev-1")));
  EXPECT_FALSE(retired->is_undone(EventId("ev-1")));
  auto reason = store::History(store()).retirement_reason("ev-1");
  // Here the reason itself is the answer, so there is nothing to fall back on and the call fails.
  ASSERT_FALSE(reason);
  EXPECT_EQ(reason.error().kind(), StoreError::Kind::Corrupt);
}

TEST_F(History, CurrentGraphKeepsOnlyActiveCandidatesAndStandingEvents) {
  {
    auto empty = store::History(store()).current_graph("dec-1");
    ASSERT_TRUE(empty) << empty.error().message();
    // Candidates are nodes in their own right: with no events recorded, all three are there
    // without a relation.
    EXPECT_EQ(empty->candidates(),
              (std::vector<CandidateId>{CandidateId("a"), CandidateId("b"), CandidateId("c")}));
    EXPECT_EQ(empty->stats().direct_relations, 0u);
  }
  record(event("ev-1", "a", "b", Outcome::preferred(CandidateId("a"))));
  record(event("ev-2", "b", "c", Outcome::preferred(CandidateId("b"))));

  ASSERT_TRUE(store::Candidates(store()).set_archived("c", true));
  ASSERT_EQ(loaded_ids().size(), 2u);  // still in the history
  auto graph = store::History(store()).current_graph("dec-1");
  ASSERT_TRUE(graph) << graph.error().message();
  EXPECT_EQ(graph->candidates(), (std::vector<CandidateId>{CandidateId("a"), CandidateId("b")}));
  // ev-2 compares b with the archived c, so it drops out together with c, and only a over b from
  // ev-1 is left.
  EXPECT_EQ(graph->stats().direct_relations, 1u);

  ASSERT_TRUE(store::Candidates(store()).set_archived("c", false));
  graph = store::History(store()).current_graph("dec-1");
  ASSERT_TRUE(graph);
  EXPECT_EQ(graph->stats().direct_relations, 2u);
  // a over b and b over c give a over c by inference. That relation can be asked for, but it does
  // not add to the count of direct ones, which stays at 2.
  EXPECT_EQ(graph->relation(CandidateId("a"), CandidateId("c")).value(),
            kernel::Relation::greater(kernel::RelationKind::INFERRED));

  ASSERT_TRUE(
      store::History(store()).retire_event("ev-2", "dec-1", RetirementReason::UserWithdrawn));
  graph = store::History(store()).current_graph("dec-1");
  ASSERT_TRUE(graph);
  // The remaining event, a over b, says nothing about b against c, so with ev-2 retired the pair
  // falls back to unknown.
  EXPECT_EQ(graph->relation(CandidateId("b"), CandidateId("c")).value(),
            kernel::Relation::unknown());
}

TEST_F(History, InvalidStoredHistoryIsAKernelErrorUnlessRetired) {
  // Recording accepts an event that compares a candidate with itself; the kernel objects only when
  // the graph is built from it.
  record(event("ev-self", "a", "a"));
  auto graph = store::History(store()).current_graph("dec-1");
  ASSERT_FALSE(graph);
  EXPECT_EQ(graph.error().kind(), StoreError::Kind::Kernel);
  EXPECT_EQ(graph.error().message(),
            "stored history is not valid: event ev-self compares a candidate with itself");

  ASSERT_TRUE(
      store::History(store()).retire_event("ev-self", "dec-1", RetirementReason::UserWithdrawn));
  graph = store::History(store()).current_graph("dec-1");
  // Retired events are set aside before the kernel checks the history, so retiring the offending
  // event lets the graph build again while its row stays stored.
  EXPECT_TRUE(graph) << graph.error().message();
}

}  // namespace
}  // namespace parimonde::store
