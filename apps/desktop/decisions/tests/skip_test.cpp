// Skipping a pair, withdrawing an answer and noting blind mode: what each leaves in the
// store, what undo makes of it, and their refusals.
#include "apps/desktop/decisions/skip.hpp"

#include <gtest/gtest.h>

#include "apps/desktop/decisions/tests/judging_fixture.hpp"
#include "store/history.hpp"

namespace parimonde::desktop::decisions {
namespace {

class Skip : public testing::Judging {
 protected:
  std::string reason(const std::string& event) {
    auto r = store::History(workspace()).retirement_reason(event);
    EXPECT_TRUE(r);
    return r && *r ? std::string(store::model::token(**r)) : "current";
  }
  std::string sentence(const Result<DecisionView>& r) { return r ? "ok" : r.error().message(); }
};

TEST_F(Skip, ASkipIsAnEventWithoutProvenanceAndTakesThePairsOpens) {
  for (const char* sql :
       {"INSERT INTO pending_opens VALUES ('open-1', 'dec-1', 'c-a', 'm-1', 0)",
        "INSERT INTO pending_opens VALUES ('open-2', 'dec-1', 'c-c', 'm-2', 9000000000000)",
        "INSERT INTO pending_opens VALUES ('open-3', 'dec-1', 'c-b', 'm-3', 0)"})
    run(sql);
  // c-a over c-b over c-c: the skipped pair c-a, c-c is inferred, so the skip counts as a
  // cross-check passed over.
  answer("ev-1", "c-a", "c-b", "c-a");
  answer("ev-2", "c-b", "c-c", "c-b");
  auto view = skip_comparison(store(), "dec-1", "c-a", "c-c");
  ASSERT_TRUE(view) << view.error().message();
  EXPECT_EQ(view->crosschecks.skipped, 1u);
  EXPECT_EQ(view->counterbalancing.counterbalanced, 0u);
  EXPECT_EQ(text("SELECT group_concat(id) FROM pending_opens"), "open-3");
  EXPECT_EQ(count("SELECT COUNT(*) FROM judgement_provenance"), 0);
  EXPECT_EQ(text("SELECT outcome_json || source || blind FROM preference_events ORDER BY seq "
                 "DESC LIMIT 1"),
            R"({"kind":"skip"}USER0)");

  ASSERT_TRUE(skip_comparison(store(), "dec-1", "c-a", "c-c"));
  EXPECT_EQ(count("SELECT COUNT(DISTINCT id) FROM preference_events"), 4);
  // Undo retires a skip like any answer.
  undo();
  EXPECT_EQ(count("SELECT COUNT(*) FROM retired_events WHERE reason = 'UNDONE'"), 1);

  EXPECT_EQ(sentence(skip_comparison(store(), "dec-1", "c-a", "c-a")),
            "a candidate cannot be compared with itself");
  EXPECT_EQ(sentence(skip_comparison(store(), "dec-1", "c-a", "c-x")), "candidate c-x not found");
}

TEST_F(Skip, WithdrawingReplacesAReasonAndUndoingPutsItBack) {
  answer("ev-1", "c-a", "c-b", "c-a");
  ASSERT_TRUE(retire_event(store(), "dec-1", "ev-1"));
  ASSERT_TRUE(retire_event(store(), "dec-1", "ev-1"));
  EXPECT_EQ(reason("ev-1"), "USER_WITHDRAWN");
  undo();
  EXPECT_EQ(reason("ev-1"), "USER_WITHDRAWN");
  undo();
  EXPECT_EQ(reason("ev-1"), "current");

  answer("ev-2", "c-b", "c-c", "c-b");
  ASSERT_TRUE(store::History(workspace())
                  .retire_event("ev-2", "dec-1", store::RetirementReason::ContextChanged));
  auto view = retire_event(store(), "dec-1", "ev-2");
  ASSERT_TRUE(view);
  EXPECT_EQ(view->ranking->stats.direct_relations, 1u);  // ev-1 alone
  EXPECT_EQ(reason("ev-2"), "USER_WITHDRAWN");
  undo();
  EXPECT_EQ(reason("ev-2"), "CONTEXT_CHANGED");
}

TEST_F(Skip, AnUndoneAnswerOrAnotherDecisionsCannotBeWithdrawn) {
  add_decision("dec-2");
  add_candidate("dec-2", "c-x");
  add_candidate("dec-2", "c-y");
  answer("ev-9", "c-x", "c-y", "c-x", "dec-2");
  answer("ev-1", "c-a", "c-b", "c-a");
  undo();
  EXPECT_EQ(sentence(retire_event(store(), "dec-1", "ev-1")),
            "that answer has already been undone, so there is nothing left to withdraw");
  EXPECT_EQ(sentence(retire_event(store(), "dec-1", "ev-9")), "event ev-9 not found");
  EXPECT_EQ(sentence(retire_event(store(), "dec-1", "ev-none")), "event ev-none not found");
  EXPECT_EQ(count("SELECT COUNT(*) FROM retired_events WHERE reason <> 'UNDONE'"), 0);
}

TEST_F(Skip, ABlindNoteKeepsTheRedoAndIsPassedOverByUndo) {
  answer("ev-1", "c-a", "c-b", "c-a");
  answer("ev-2", "c-b", "c-c", "c-b");
  undo();
  ASSERT_TRUE(note_blind(store(), "dec-1", true));
  EXPECT_EQ(log_states(), "applied undone applied");
  EXPECT_EQ(text("SELECT command_json || COALESCE(inverse_json, ' NULL') FROM command_log "
                 "ORDER BY seq DESC LIMIT 1"),
            R"({"op":"note_blind","on":true} NULL)");
  redo();
  EXPECT_EQ(log_states(), "applied applied applied");
  // Undo passes over the note to the answer before it.
  undo();
  EXPECT_EQ(log_states(), "applied undone applied");

  auto missing = note_blind(store(), "dec-9", false);
  ASSERT_FALSE(missing);
  EXPECT_EQ(missing.error().message(), "decision dec-9 not found");
}

}  // namespace
}  // namespace parimonde::desktop::decisions
