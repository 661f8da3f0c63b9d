/*
 * Checks the log of commands behind undo and redo, which keeps for each decision the command's
 * text, an optional inverse and a state of applied, undone or discarded. Undo picks the newest
 * applied row that has an inverse, redo picks the oldest undone row, and a new command discards
 * what was waiting to be redone. The tests move rows between these states through the fixture's
 * helpers and read them back with the history. Texts such as "A" and "undo A" are plain markers,
 * since the log stores them and does not run them.
 */
#include <functional>
#include <optional>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "store/command_log.hpp"
#include "store/decisions.hpp"
#include "store/store.hpp"
#include "store/tests/workspace.hpp"

namespace parimonde::store {
namespace {

class CommandLog : public testing::Workspace {
 protected:
  void SetUp() override {
    Workspace::SetUp();
    add_decision("dec-1");
    add_decision("dec-2");
  }

  // Derives the inverse from the command, so "A" is stored with "undo A" and the two texts can't
  // be confused in a check. Returns -1 if the append fails, after the failure has been reported.
  std::int64_t append(const std::string& command, const std::string& decision = "dec-1") {
    auto seq = store::CommandLog(store()).append_command(decision, command, "undo " + command);
    EXPECT_TRUE(seq) << seq.error().message();
    return seq.value_or(-1);
  }

  // Undoes as the command log does: the row undoable() names becomes undone.
  std::optional<std::int64_t> undo(const std::string& decision = "dec-1") {
    auto row = store::CommandLog(store()).undoable(decision);
    EXPECT_TRUE(row) << row.error().message();
    // Two levels are tested: the outer one is a failed read, the inner one a decision with nothing
    // left to undo.
    if (!row || !*row) return std::nullopt;
    EXPECT_TRUE(store::CommandLog(store()).set_command_state((*row)->seq, kUndone));
    return (*row)->seq;
  }

  // A failed read also comes back as nullopt, but the expectation above has by then failed the
  // test, so it can't pass for an empty redo history.
  std::optional<LoggedText> redoable(const std::string& decision = "dec-1") {
    auto row = store::CommandLog(store()).redoable(decision);
    EXPECT_TRUE(row) << row.error().message();
    return row.value_or(std::nullopt);
  }

  // "command:state" for every row of the decision, in seq order.
  std::vector<std::string> states(const std::string& decision = "dec-1") {
    std::vector<std::string> out;
    auto rows = store::CommandLog(store()).command_history(decision);
    EXPECT_TRUE(rows) << rows.error().message();
    if (rows)
      for (const auto& r : *rows) out.push_back(r.command + ":" + r.state);
    return out;
  }
};

// Three commands are undone from the newest back, C then B, and redone from the oldest forward, B
// then C. Redoing C before B would replay it on a state it was not made for.
TEST_F(CommandLog, UndoThenRedoReplaysInOrder) {
  const auto a = append("A");
  const auto b = append("B");
  const auto c = append("C");
  // The order of undo and redo rests on these numbers growing with each append.
  EXPECT_LT(a, b);
  EXPECT_LT(b, c);
  EXPECT_EQ(redoable(), std::nullopt);

  // For an undo the text is the inverse; further down, the same type returned for a redo carries
  // the command itself.
  EXPECT_EQ(store::CommandLog(store()).undoable("dec-1").value(), (LoggedText{c, "undo C"}));
  EXPECT_EQ(undo(), c);
  EXPECT_EQ(undo(), b);
  EXPECT_EQ(store::CommandLog(store()).undoable("dec-1").value(), (LoggedText{a, "undo A"}));

  EXPECT_EQ(redoable(), (LoggedText{b, "B"}));
  // A redo is recorded by setting the row back to applied. No new row is appended, as that would
  // discard C, which is still waiting.
  ASSERT_TRUE(store::CommandLog(store()).set_command_state(b, kApplied));
  EXPECT_EQ(redoable(), (LoggedText{c, "C"}));
  ASSERT_TRUE(store::CommandLog(store()).set_command_state(c, kApplied));
  EXPECT_EQ(redoable(), std::nullopt);
  EXPECT_EQ(states(), (std::vector<std::string>{"A:applied", "B:applied", "C:applied"}));
}

TEST_F(CommandLog, ANewCommandDiscardsTheRedoHistoryButANoteKeepsIt) {
  append("A");
  append("B");
  append("C");
  // An undone row in a second decision, to show that the discarding done for dec-1 stops at that
  // decision.
  append("X", "dec-2");
  undo("dec-2");
  undo();

  // A note leaves the undone row redoable.
  ASSERT_TRUE(store::CommandLog(store()).append_note("dec-1", "N", std::nullopt));
  EXPECT_EQ(redoable()->text, "C");

  // C was undone and waiting; appending D turns it to discarded. The row stays in the history with
  // its new state instead of being deleted.
  append("D");
  EXPECT_EQ(redoable(), std::nullopt);
  EXPECT_EQ(states(), (std::vector<std::string>{"A:applied", "B:applied", "C:discarded",
                                                "N:applied", "D:applied"}));
  // The other decision's undone row is untouched.
  EXPECT_EQ(states("dec-2"), (std::vector<std::string>{"X:undone"}));
  EXPECT_EQ(redoable("dec-2")->text, "X");
}

// Appending remembers that it ended the decision's redo history; each way of an undone row
// reappearing afterwards must still be ended by the next command.
TEST_F(CommandLog, EveryWayAnUndoneRowReturnsIsEndedByTheNextCommand) {
  // Each case leaves an undone row in dec-1 by another route, after an append has already found
  // that there was none. If that remembered answer were trusted too long, the next command would
  // skip the discarding and leave the row redoable.
  const struct {
    const char* name;
    std::function<void()> between;
  } cases[] = {
      {"undone through the log", [&] { undo(); }},
      {"written undone directly",
       [&] {
         run("INSERT INTO command_log (decision_id, command_json, state, executed_at) "
               "VALUES ('dec-1', 'W', 'undone', 1)");
       }},
      {"undone in a committed transaction",
       [&] {
         run("BEGIN");
         undo();
         run("COMMIT");
       }},
      {"ended in a transaction that was rolled back",
       [&] {
         // Inside the transaction the append of R discards the undone B, and the rollback takes
         // back both. B is undone again, while the knowledge that the redo history had ended stems
         // from work that no longer exists.
         undo();
         run("BEGIN");
         append("R");
         run("ROLLBACK");
       }},
      {"undone by another connection",
       [&] {
         // The highest number in dec-1 belongs to B. It is changed through a separate connection,
         // so the store's own methods have no part in it.
         auto other = testing::raw(path());
         testing::exec(other, "UPDATE command_log SET state = 'undone' WHERE seq = "
                              "(SELECT MAX(seq) FROM command_log WHERE decision_id = 'dec-1')");
       }},
      {"moved from another decision",
       [&] {
         // X is undone in dec-2, where it does not concern dec-1, and then becomes an undone row
         // of dec-1 by a plain update of its decision.
         undo("dec-2");
         run("UPDATE command_log SET decision_id = 'dec-1' WHERE decision_id = 'dec-2'");
       }},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    // Clears the log so that each case starts from the same three rows and does not depend on the
    // one before.
    run("DELETE FROM command_log");
    append("A");
    append("X", "dec-2");
    append("B");  // the redo history is ended and remembered so
    c.between();
    // Confirms that the case really produced an undone row; otherwise the checks after the next
    // append would pass without testing anything.
    ASSERT_NE(redoable(), std::nullopt);
    append("C");
    EXPECT_EQ(redoable(), std::nullopt);
    // Looks at the stored states too, since redoable() shows one row at most and says nothing
    // about others left undone.
    for (const std::string& row : states()) EXPECT_FALSE(row.ends_with(":undone")) << row;
  }
}

TEST_F(CommandLog, RowsWithoutAnInverseAreNeverUndone) {
  const auto a = append("A");
  const auto b = append("B");
  // The note is the newest row, yet undoable() must pass over it and name b, because a row without
  // an inverse can't be undone.
  const auto note = store::CommandLog(store()).append_note("dec-1", "N", std::nullopt).value();
  EXPECT_EQ(store::CommandLog(store()).logged_inverse(note).value(), std::nullopt);
  EXPECT_EQ(store::CommandLog(store()).logged_command(note).value(), "N");
  EXPECT_EQ(store::CommandLog(store()).undoable("dec-1").value()->seq, b);
  EXPECT_EQ(store::CommandLog(store()).undoable_all("dec-1").value(),
            (std::vector<LoggedText>{{b, "undo B"}, {a, "undo A"}}));

  // Giving up the inverse makes b behave like the note: it stays in the log, and undo moves on to
  // a.
  ASSERT_TRUE(store::CommandLog(store()).forfeit_inverse(b));
  EXPECT_EQ(store::CommandLog(store()).logged_inverse(b).value(), std::nullopt);
  EXPECT_EQ(store::CommandLog(store()).undoable("dec-1").value()->seq, a);
  ASSERT_TRUE(store::CommandLog(store()).set_inverse(a, "trimmed"));
  EXPECT_EQ(store::CommandLog(store()).undoable_all("dec-1").value(),
            (std::vector<LoggedText>{{a, "trimmed"}}));
  EXPECT_EQ(store::CommandLog(store()).logged_command(a).value(),
            "A");  // the command itself never changes

  ASSERT_TRUE(store::CommandLog(store()).forfeit_inverse(a));
  EXPECT_EQ(store::CommandLog(store()).undoable("dec-1").value(), std::nullopt);
  EXPECT_TRUE(store::CommandLog(store()).undoable_all("dec-1").value().empty());
}

TEST_F(CommandLog, MissingRowsAreNoneAndUpdatesOfThemSucceed) {
  EXPECT_TRUE(store::CommandLog(store()).command_history("dec-1").value().empty());
  EXPECT_EQ(store::CommandLog(store()).undoable("dec-1").value(), std::nullopt);
  EXPECT_EQ(store::CommandLog(store()).logged_command(99).value(), std::nullopt);
  EXPECT_EQ(store::CommandLog(store()).logged_inverse(99).value(), std::nullopt);
  // An update that matches no row counts as success, so callers get no sign that number 99 does
  // not exist.
  EXPECT_TRUE(store::CommandLog(store()).set_command_state(99, kUndone));
  EXPECT_TRUE(store::CommandLog(store()).set_inverse(99, "x"));
  EXPECT_TRUE(store::CommandLog(store()).forfeit_inverse(99));
}

TEST_F(CommandLog, HistoryCarriesTheExecutionTime) {
  append("A");
  auto rows = store::CommandLog(store()).command_history("dec-1").value();
  ASSERT_EQ(rows.size(), 1u);
  EXPECT_GT(rows[0].executed_at, 0);
  EXPECT_EQ(rows[0].state, "applied");
}

// The rows with the highest numbers are deleted along with their decision, and the next append
// must still go beyond them. Taking the largest number present plus one would fail here, as the
// log is empty by then.
TEST_F(CommandLog, SequenceNumbersAreNeverReused) {
  append("A", "dec-2");
  const auto last = append("B", "dec-2");
  // The deletion is refused unless the decision is archived.
  run("UPDATE decisions SET archived = 1 WHERE id = 'dec-2'");
  ASSERT_TRUE(store::Decisions(store()).delete_archived_decision("dec-2"));
  EXPECT_GT(append("C"), last);
}

}  // namespace
}  // namespace parimonde::store
