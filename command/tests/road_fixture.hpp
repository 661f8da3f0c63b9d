// Shared by the road's tests: a workspace with two decisions ("d1" holding candidates A, B
// and C, "d2" holding X), judgements built in one line, and the log read back as text.
#pragma once

#include <optional>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "command/execute.hpp"
#include "store/history.hpp"
#include "store/tests/workspace.hpp"

namespace parimonde::command::testing {

struct LogRow {
  std::string command;
  std::optional<std::string> inverse;
  std::string state;
  friend bool operator==(const LogRow&, const LogRow&) = default;
};

inline RecordPreference judgement(std::string event, std::string left, std::string right,
                                  std::optional<std::string> preferred,
                                  kernel::Source source = kernel::Source::USER) {
  RecordPreference c;
  c.event = kernel::EventId(std::move(event));
  c.left = kernel::CandidateId(std::move(left));
  c.right = kernel::CandidateId(std::move(right));
  c.outcome = preferred ? kernel::Outcome::preferred(kernel::CandidateId(*preferred))
                        : kernel::Outcome::tie();
  c.source = source;
  return c;
}

class Road : public store::testing::Workspace {
 protected:
  void SetUp() override {
    Workspace::SetUp();
    add_decision("d1");
    add_decision("d2");
    for (const char* c : {"A", "B", "C"}) add_candidate("d1", c);
    add_candidate("d2", "X");
  }

  store::Result<void> commit(Command c, const std::string& decision = "d1") {
    return command::commit(store(), decision, std::move(c));
  }
  void commit_ok(Command c, const std::string& decision = "d1") {
    auto ok = commit(std::move(c), decision);
    ASSERT_TRUE(ok) << ok.error().message();
  }
  // The sentence of a command that must fail.
  std::string refusal(Command c, const std::string& decision = "d1") {
    auto ok = commit(std::move(c), decision);
    EXPECT_FALSE(ok);
    return ok ? std::string() : ok.error().message();
  }

  std::vector<LogRow> log(const std::string& decision = "d1") {
    auto stmt = conn().prepare(
        "SELECT command_json, inverse_json, state FROM command_log WHERE decision_id = ?1 "
        "ORDER BY seq");
    EXPECT_TRUE(stmt);
    std::vector<LogRow> rows;
    if (!stmt || !stmt->bind(1, decision)) return rows;
    while (stmt->step().value_or(false))
      rows.push_back({stmt->text(0).value_or("?"), stmt->optional_text(1).value_or("?"),
                      stmt->text(2).value_or("?")});
    return rows;
  }

  // A row as an earlier command would have left it.
  void hand_row(const std::string& decision, const std::string& command,
                const std::optional<std::string>& inverse, const std::string& state = "applied") {
    run("INSERT INTO command_log (decision_id, command_json, inverse_json, state, executed_at) "
        "VALUES (?1, ?2, ?3, ?4, 1)",
        decision, command, inverse, state);
  }

  // Applies the inverse logged in row `i` of the decision's log, as undo does.
  void apply_logged_inverse(std::size_t i, const std::string& decision = "d1") {
    const auto rows = log(decision);
    ASSERT_LT(i, rows.size());
    ASSERT_TRUE(rows[i].inverse) << "row " << i << " has no inverse";
    auto inverse = Command::from_json(*rows[i].inverse);
    ASSERT_TRUE(inverse) << inverse.error().message();
    auto ok = execute::apply(store(), decision, *inverse);
    ASSERT_TRUE(ok) << ok.error().message();
  }

  // The event's stored expectation, "NULL" when it has none.
  std::string expectation(const std::string& event) {
    return store::testing::text_of(
        conn(),
        "SELECT COALESCE(inferred_expectation, 'NULL') FROM preference_events WHERE id = '" +
            event + "'");
  }
  std::string reason(const std::string& event) {
    auto r = store::History(store()).retirement_reason(event);
    EXPECT_TRUE(r);
    return r && *r ? std::string(store::model::token(**r)) : "current";
  }
};

}  // namespace parimonde::command::testing
