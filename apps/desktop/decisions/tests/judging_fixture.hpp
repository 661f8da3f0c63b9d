// Shared by the tests of answering, skipping, notes, pair standing and conflicts: the
// guarded workspace with the decision "dec-1" (candidates c-a, c-b, c-c, each titled with
// its id), answers committed through the command log in one line, undo and redo, and
// small reads of the tables.
#pragma once

#include <optional>
#include <string>

#include <gtest/gtest.h>

#include "apps/desktop/decisions/tests/guarded_workspace.hpp"
#include "command/undo.hpp"
#include "store/tests/fixture.hpp"

namespace parimonde::desktop::decisions::testing {

class Judging : public GuardedWorkspace {
 protected:
  void SetUp() override {
    GuardedWorkspace::SetUp();
    add_decision("dec-1");
    for (const char* id : {"c-a", "c-b", "c-c"}) add_candidate("dec-1", id);
  }

  // The store without its lock: only between the operations under test.
  store::Store& workspace() {
    auto lock = store().lock();
    EXPECT_TRUE(lock);
    return **lock;
  }
  std::string text(const std::string& sql) {
    return store::testing::text_of(workspace().connection(), sql);
  }

  // An answer committed straight through the log: `winner` preferred, or a tie.
  void answer(const std::string& event, const std::string& left, const std::string& right,
              const std::optional<std::string>& winner, const std::string& decision = "dec-1") {
    command::RecordPreference c;
    c.event = kernel::EventId(event);
    c.left = kernel::CandidateId(left);
    c.right = kernel::CandidateId(right);
    c.outcome =
        winner ? kernel::Outcome::preferred(kernel::CandidateId(*winner)) : kernel::Outcome::tie();
    commit(decision, c);
  }
  void undo() { ASSERT_TRUE(command::undo_last(workspace(), "dec-1")); }
  void redo() { ASSERT_TRUE(command::redo_last(workspace(), "dec-1")); }

  // The log's states in order, e.g. "applied applied undone"; the candidates' own rows
  // left out.
  std::string log_states() {
    return text(
        "SELECT COALESCE(group_concat(state, ' '), '') FROM (SELECT state FROM command_log "
        "WHERE decision_id = 'dec-1' AND command_json NOT LIKE '{\"op\":\"add_candidate\"%' "
        "ORDER BY seq)");
  }
  std::int64_t logged() {
    return count(
        "SELECT COUNT(*) FROM command_log WHERE command_json NOT LIKE "
        "'{\"op\":\"add_candidate\"%'");
  }
};

}  // namespace parimonde::desktop::decisions::testing
