// Undo and redo over the log, the labels of the next step each way, and the history.
#include "command/undo.hpp"

#include <gtest/gtest.h>

#include "command/history.hpp"
#include "command/tests/road_fixture.hpp"

namespace parimonde::command {
namespace {

using kernel::CandidateId;
using testing::judgement;

// Every helper works on the one decision d1, so a test reads as a list of steps on a single log.
class Undo : public testing::Road {
 protected:
  // A failed ASSERT leaves only this helper, not the test that called it; later expectations still
  // run.
  void undo_ok() {
    auto ok = undo_last(store(), "d1");
    ASSERT_TRUE(ok) << ok.error().message();
  }
  void redo_ok() {
    auto ok = redo_last(store(), "d1");
    ASSERT_TRUE(ok) << ok.error().message();
  }
  // A refused undo is not free of effects: when the error is Corrupt, NotFound or Refused, the row
  // has lost its inverse by the time the message comes back, so a second call meets an older row.
  std::string undo_refusal() {
    auto ok = undo_last(store(), "d1");
    EXPECT_FALSE(ok);
    return ok ? std::string() : ok.error().message();
  }
  HistoryState state() {
    auto s = history_state(store(), "d1");
    EXPECT_TRUE(s) << s.error().message();
    return s ? *s : HistoryState{};
  }
  // One letter for each log row, oldest first: a for applied, u for undone, d for a row whose redo
  // a later command ended.
  std::string states() {
    std::string out;
    for (const auto& row : log()) out += row.state.substr(0, 1);
    return out;
  }
  // Which of A, B, C are archived, as e.g. "A-C".
  std::string archived() {
    std::string out;
    for (const char* id : {"A", "B", "C"})
      out +=
          count(std::string("SELECT archived FROM candidates WHERE id = '") + id + "'") ? id : "-";
    return out;
  }
  void archive(const char* id) { commit_ok(SetArchived{CandidateId(id), true}); }
};

TEST_F(Undo, UndosWalkBackAndRedosForwardInTheOrderFirstApplied) {
  archive("A");
  archive("B");
  // The undo label is made from the stored inverse, hence Restore for a row that archived; the
  // redo label is made from the logged command itself.
  EXPECT_EQ(state(), (HistoryState{"Restore “title of B”", std::nullopt}));
  undo_ok();
  undo_ok();
  EXPECT_EQ(archived(), "---");
  EXPECT_EQ(states(), "uu");
  // Both rows are undone now, and redo takes the oldest, so A is named and not B, which was undone
  // first.
  EXPECT_EQ(state(), (HistoryState{std::nullopt, "Archive “title of A”"}));
  redo_ok();
  EXPECT_EQ(archived(), "A--");
  EXPECT_EQ(states(), "au");
  redo_ok();
  EXPECT_EQ(archived(), "AB-");
  EXPECT_EQ(states(), "aa");
  // Nothing left to redo: success, nothing written.
  redo_ok();
  EXPECT_EQ(states(), "aa");
}

TEST_F(Undo, ANewCommandEndsTheRedoButABlindNoteDoesNot) {
  archive("A");
  undo_ok();
  // The blind note gets a log row of its own, applied, yet the undone row before it stays open to
  // redo.
  commit_ok(NoteBlind{true});
  EXPECT_EQ(state().redo, "Archive “title of A”");
  redo_ok();
  EXPECT_EQ(archived(), "A--");

  undo_ok();
  archive("C");
  // The rows are the archiving of A, now closed to redo, then the blind note, then the archiving
  // of C.
  EXPECT_EQ(states(), "daa");
  EXPECT_EQ(state().redo, std::nullopt);
  redo_ok();
  EXPECT_EQ(archived(), "--C");
}

TEST_F(Undo, AnEmptyLogHasNothingEitherWay) {
  EXPECT_EQ(to_json(state()), R"({"undo":null,"redo":null})");
  undo_ok();
  redo_ok();
  EXPECT_TRUE(log().empty());
}

TEST_F(Undo, UndoStepsOverRowsThatCannotBeUndone) {
  archive("A");
  // The removal is the newest applied row but holds no inverse, so the label and the undo both go
  // to the row before it.
  commit_ok(RemoveCandidate{CandidateId("C")});
  EXPECT_EQ(state().undo, "Restore “title of A”");
  undo_ok();
  EXPECT_EQ(states(), "ua");
}

TEST_F(Undo, ACandidateComparedSinceIsNeverRemovedAndItsRowIsNoLongerUndone) {
  archive("C");
  commit_ok(AddCandidate{CandidateId("N"), "Nova"});
  commit_ok(judgement("e1", "N", "A", "N"));
  undo_ok();  // the answer, withdrawn as never given
  EXPECT_EQ(reason("e1"), "UNDONE");
  EXPECT_EQ(state().undo, "Remove “Nova”");
  // The count is 1 although e1 was just withdrawn: a retired comparison still names the candidate
  // and still blocks its removal.
  EXPECT_EQ(undo_refusal(),
            "this cannot be undone: “Nova” now appears in 1 recorded comparison, and a comparison "
            "stays on the record; archive it instead");
  const auto rows = log();
  EXPECT_EQ(rows[1].state, "applied");
  EXPECT_EQ(rows[1].inverse, std::nullopt);
  EXPECT_EQ(count("SELECT COUNT(*) FROM candidates WHERE id = 'N'"), 1);
  // The next undo reaches the row before it.
  undo_ok();
  // The middle row, the one that added Nova, stays applied; the undo went past it to the archiving
  // of C.
  EXPECT_EQ(states(), "uau");
  EXPECT_EQ(archived(), "---");
}

TEST_F(Undo, TheRefusalCountsEveryComparisonAndNamesAnUnreadableCandidateById) {
  commit_ok(AddCandidate{CandidateId("N"), "Nova"});
  commit_ok(judgement("e1", "N", "A", "N"));
  commit_ok(judgement("e2", "B", "N", std::nullopt));
  // No candidate has the id ghost, so its title cannot be read and the sentence falls back to the
  // id. The row is the newest, so the next undo meets it first.
  hand_row("d1", R"({"op":"set_archived","candidate":"ghost","archived":true})",
           R"({"op":"remove_candidate","candidate":"ghost"})");
  // The comparison is written straight into the table, with the outcome and source copied from e1,
  // to give ghost the one comparison that makes undo refuse.
  run("INSERT INTO preference_events (id, decision_id, left_candidate_id, right_candidate_id, "
      "outcome_json, source, blind, created_at) SELECT 'e3', 'd1', 'ghost', 'A', outcome_json, "
      "source, 0, 1 FROM preference_events WHERE id = 'e1'");
  EXPECT_EQ(undo_refusal(),
            "this cannot be undone: “ghost” now appears in 1 recorded comparison, and a comparison "
            "stays on the record; archive it instead");
  // These withdraw e2 and then e1. Both still count afterwards, which gives the 2 and the plural
  // below.
  undo_ok();
  undo_ok();
  EXPECT_EQ(undo_refusal(),
            "this cannot be undone: “Nova” now appears in 2 recorded comparisons, and a "
            "comparison stays on the record; archive it instead");
}

TEST_F(Undo, AWithdrawalStoredForARecordedAnswerUndoesIt) {
  // Two answers are recorded so that e1 can test the older form of inverse and e2 the
  // reinstatement.
  commit_ok(judgement("e1", "A", "B", "A"));
  commit_ok(judgement("e2", "A", "C", "A"));
  const auto rows = log();
  // As older rows hold them: the inverse withdraws the answer as the user's.
  hand_row("d1", rows[0].command,
           R"({"op":"retire_event","event":"e1","reason":"USER_WITHDRAWN"})");
  undo_ok();
  EXPECT_EQ(reason("e1"), "UNDONE");
  // A reinstatement's withdrawal is a person's own.
  commit_ok(RetireEvent{kernel::EventId("e2"), store::RetirementReason::UserWithdrawn});
  // The inverse of this reinstatement withdraws e2 as the user's. The logged command is not the
  // one that recorded e2, so undo leaves that reason alone.
  commit_ok(ReinstateEvent{kernel::EventId("e2")});
  undo_ok();
  EXPECT_EQ(reason("e2"), "USER_WITHDRAWN");
}

TEST_F(Undo, AnInverseThatNoLongerReadsOrAppliesIsCleared) {
  archive("A");
  // The inverse is cut off in the middle of its JSON, so reading it fails before anything is
  // applied.
  hand_row("d1", R"({"op":"set_archived","candidate":"B","archived":true})", "{\"op\":");
  EXPECT_NE(undo_refusal().find("stored data could not be read: "), std::string::npos);
  // This inverse reads well but names an attribute that B does not have, so it fails only when
  // applied.
  hand_row(
      "d1", R"({"op":"set_attribute","candidate":"B","key":"k"})",
      R"({"op":"override_attribute","candidate":"B","key":"none","value":{"type":"text","value":"v"}})");
  EXPECT_EQ(undo_refusal(), "attribute none on B not found");
  // Both rows lost their inverse and stayed applied, which lets the next undo reach the archiving
  // of A.
  const auto rows = log();
  EXPECT_EQ(rows[1].inverse, std::nullopt);
  EXPECT_EQ(rows[2].inverse, std::nullopt);
  EXPECT_EQ(states(), "aaa");
  undo_ok();
  EXPECT_EQ(states(), "uaa");
}

TEST_F(Undo, RedoBringsBackOnlyWhatTheInverseStillNames) {
  commit_ok(SetArchivedEach{{{CandidateId("A"), true}, {CandidateId("B"), true}}});
  undo_ok();
  // As forfeiting leaves it once B has gone for good.
  run("UPDATE command_log SET inverse_json = ?1",
      std::string(R"({"op":"set_archived_each","states":[["A",false]]})"));
  // The logged command still archives A and B; it is narrowed to the A that the trimmed inverse
  // names.
  redo_ok();
  EXPECT_EQ(archived(), "A--");
  // A command without an inverse is applied whole.
  undo_ok();
  run("UPDATE command_log SET inverse_json = NULL");
  redo_ok();
  EXPECT_EQ(archived(), "AB-");
}

TEST_F(Undo, TheHistoryPassesOverARowThatNoLongerReads) {
  archive("A");
  hand_row("d1", "not a command", std::nullopt);
  commit_ok(judgement("e1", "A", "B", "B"));
  // The unreadable row has no inverse, so this undoes the newest row, the answer e1.
  undo_ok();
  auto entries = decision_history(store(), "d1");
  ASSERT_TRUE(entries) << entries.error().message();
  ASSERT_EQ(entries->size(), 2u);
  EXPECT_EQ((*entries)[0].summary, "Chose");
  // The chosen candidate comes first, although A is the left one of the pair.
  EXPECT_EQ((*entries)[0].subjects, (std::vector<std::string>{"title of B", "title of A"}));
  EXPECT_TRUE((*entries)[0].ordered);
  EXPECT_EQ((*entries)[0].state, "undone");
  EXPECT_EQ((*entries)[1].summary, "Archive");
  EXPECT_EQ((*entries)[1].seq, 1);
  // A fixed time for every row makes the whole JSON text predictable.
  run("UPDATE command_log SET executed_at = 7");
  entries = decision_history(store(), "d1");
  ASSERT_TRUE(entries);
  EXPECT_EQ(to_json(*entries),
            R"([{"seq":3,"summary":"Chose","subjects":["title of B","title of A"],"at":7,)"
            R"("ordered":true,"state":"undone"},)"
            R"({"seq":1,"summary":"Archive","subjects":["title of A"],"at":7,"ordered":false,)"
            R"("state":"applied"}])");
}

}  // namespace
}  // namespace parimonde::command
