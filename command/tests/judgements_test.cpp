// Judgement commands on the road: the expectation a new judgement keeps, the refusals
// before anything is written, retirements and their inverses, blind notes, and events
// that belong to another decision.
#include <gtest/gtest.h>

#include "command/tests/road_fixture.hpp"
#include "store/candidates.hpp"
#include "store/provenance.hpp"

namespace parimonde::command {
namespace {

using store::RetirementReason;
using testing::judgement;
using testing::LogRow;

class Judgements : public testing::Road {};

// The expectation is worked out from the judgements already stored, before the new one counts, and
// is kept even when the answer contradicts it.
TEST_F(Judgements, ANewJudgementKeepsWhatOtherJudgementsImpliedForItsPair) {
  commit_ok(judgement("ev-1", "A", "B", "A"));
  commit_ok(judgement("ev-2", "B", "C", "B"));
  // A over B and B over C imply A over C, so A is the expectation although the answer given is C.
  commit_ok(judgement("ev-3", "A", "C", "C"));
  // The same pair as ev-1 with its sides swapped: order does not make it a new pair.
  commit_ok(judgement("ev-4", "B", "A", "B"));
  EXPECT_EQ(expectation("ev-1"), "NULL");
  EXPECT_EQ(expectation("ev-3"), R"({"kind":"preferred","candidate":"A"})");
  EXPECT_EQ(expectation("ev-4"), "NULL");  // the pair has a judgement of its own
  const auto rows = log();
  ASSERT_EQ(rows.size(), 4u);
  // A log row holds the command, its inverse and its state. The inverse of a judgement retires the
  // event as UNDONE; it does not delete it.
  EXPECT_EQ(rows[2],
            (LogRow{Command(judgement("ev-3", "A", "C", "C")).to_json(),
                    R"({"op":"retire_event","event":"ev-3","reason":"UNDONE"})", "applied"}));
}

TEST_F(Judgements, ExpectationsFollowTheGraphOfTheDecisionAsItStood) {
  commit_ok(judgement("ev-1", "A", "B", std::nullopt));
  commit_ok(judgement("ev-2", "B", "C", std::nullopt));
  // A equals B and B equals C, so a tie between C and A is implied, and the answer C goes against
  // it.
  commit_ok(judgement("ev-3", "C", "A", "C"));
  EXPECT_EQ(expectation("ev-3"), R"({"kind":"tie"})");
  // B, tied with A, over D: seen from D, the right candidate is preferred.
  add_candidate("d1", "D");
  // Puts A over D. As B is tied with A, B over D follows, which is what ev-5 is measured against.
  commit_ok(judgement("ev-4", "D", "A", "A"));
  commit_ok(judgement("ev-5", "D", "B", "D"));
  EXPECT_EQ(expectation("ev-5"), R"({"kind":"preferred","candidate":"B"})");
  // An archived candidate is outside the graph: recorded, without an expectation.
  ASSERT_TRUE(store::Candidates(store()).set_archived("D", true));
  commit_ok(judgement("ev-6", "C", "D", "C"));
  EXPECT_EQ(expectation("ev-6"), "NULL");
}

// Several rows break more than one rule, so they also fix the order of the checks. The first is
// both a self-comparison and inferred, and the self-comparison is reported; the last has two
// unknown candidates, and the left one is named.
TEST_F(Judgements, AMalformedOrForeignJudgementIsRefusedBeforeAnythingIsWritten) {
  struct Case {
    RecordPreference command;
    std::string sentence;
  };
  const Case cases[] = {
      {judgement("ev-1", "A", "A", "A", kernel::Source::INFERRED),
       "a candidate cannot be compared with itself"},
      {judgement("ev-1", "A", "B", "A", kernel::Source::INFERRED),
       "an answer cannot be recorded as inferred: inference is derived, never given (§18.4)"},
      {judgement("ev-1", "A", "B", "C"),
       "the preferred candidate has to be one of the two being compared"},
      {judgement("ev-1", "A", "X", "A"), "candidate X not found"},
      {judgement("ev-1", "nobody", "X", std::nullopt), "candidate nobody not found"},
  };
  for (const auto& c : cases) EXPECT_EQ(refusal(c.command), c.sentence);
  EXPECT_TRUE(log().empty());
  EXPECT_EQ(count("SELECT COUNT(*) FROM preference_events"), 0);
  // A tie and a skip name no candidate and pass.
  auto skip = judgement("ev-2", "A", "B", std::nullopt);
  // The helper builds a tie when no winner is given, so the skip has to be set by hand.
  skip.outcome = kernel::Outcome::skip();
  commit_ok(skip);
  commit_ok(judgement("ev-3", "A", "B", std::nullopt));
}

// The extra step given to commit_with shares the transaction of the command, so the judgement, its
// log row and the step stand or fall together.
TEST_F(Judgements, AFailingStepLeavesNeitherTheEventNorItsRowAndKeepsTheRedo) {
  // A row in state "undone" is a command waiting for redo. It is written by hand to show what
  // becomes of it when a commit fails and when one succeeds.
  hand_row("d1", R"({"op":"note_blind","on":true})", std::nullopt, "undone");
  auto failed = commit_with(store(), "d1", judgement("ev-1", "A", "B", "A"),
                            [](store::Store&) -> store::Result<void> {
                              return std::unexpected(store::StoreError::refused("step failed"));
                            });
  ASSERT_FALSE(failed);
  EXPECT_EQ(failed.error().message(), "step failed");
  EXPECT_EQ(count("SELECT COUNT(*) FROM preference_events"), 0);
  // Only the hand-written row is left, and it is still open to redo: ending the redo was rolled
  // back with the rest.
  ASSERT_EQ(log().size(), 1u);
  EXPECT_EQ(log()[0].state, "undone");
  // A step that succeeds sees the event inside the same transaction.
  store::model::JudgementProvenance provenance;
  auto ok = commit_with(store(), "d1", judgement("ev-2", "A", "B", "A"), [&](store::Store& s) {
    return store::Provenance(s).record_judgement_provenance("ev-2", provenance);
  });
  ASSERT_TRUE(ok) << ok.error().message();
  EXPECT_EQ(count("SELECT COUNT(*) FROM judgement_provenance WHERE event_id = 'ev-2'"), 1);
  // The commit that went through ends the redo, which the failed one had left alone.
  EXPECT_EQ(log()[0].state, "discarded");
}

// Each inverse depends on the state found when the command ran, not on the command alone. Running
// the same withdrawal twice therefore logs two different inverses: first to reinstate, then to
// retire as USER_WITHDRAWN again.
TEST_F(Judgements, WithdrawingAndReinstatingLogTheRetirementTheyReplace) {
  commit_ok(judgement("ev-1", "A", "B", "A"));
  RetireEvent withdraw{kernel::EventId("ev-1"), RetirementReason::UserWithdrawn};
  commit_ok(withdraw);
  commit_ok(withdraw);
  EXPECT_EQ(reason("ev-1"), "USER_WITHDRAWN");
  // A withdrawn answer may still be marked as undone, and the reason is replaced. The opposite
  // order is refused, as the next test shows.
  commit_ok(RetireEvent{kernel::EventId("ev-1"), RetirementReason::Undone});
  EXPECT_EQ(reason("ev-1"), "UNDONE");
  commit_ok(ReinstateEvent{kernel::EventId("ev-1")});
  // The answer is already current, so nothing changes, but the command is still accepted and
  // logged.
  commit_ok(ReinstateEvent{kernel::EventId("ev-1")});
  EXPECT_EQ(reason("ev-1"), "current");
  // One entry for each of the six commits above, in order. The fifth, a reinstatement, found the
  // reason UNDONE and so has to put UNDONE back, not the older USER_WITHDRAWN.
  const std::optional<std::string> inverses[] = {
      R"({"op":"retire_event","event":"ev-1","reason":"UNDONE"})",
      R"({"op":"reinstate_event","event":"ev-1"})",
      R"({"op":"retire_event","event":"ev-1","reason":"USER_WITHDRAWN"})",
      R"({"op":"retire_event","event":"ev-1","reason":"USER_WITHDRAWN"})",
      R"({"op":"retire_event","event":"ev-1","reason":"UNDONE"})",
      std::nullopt,  // reinstating a current answer cannot be undone
  };
  const auto rows = log();
  // Stops the test if the counts differ, because the loop below uses one index for both lists.
  ASSERT_EQ(rows.size(), std::size(inverses));
  for (std::size_t i = 0; i < rows.size(); ++i) EXPECT_EQ(rows[i].inverse, inverses[i]) << i;
}

TEST_F(Judgements, AnUndoneAnswerCannotBeWithdrawnButCanComeBack) {
  commit_ok(judgement("ev-1", "A", "B", "A"));
  // Applied directly, without a commit, so the reason changes and no log row is added; that is why
  // the log still has one row below.
  ASSERT_TRUE(execute::apply(store(), "d1",
                             RetireEvent{kernel::EventId("ev-1"), RetirementReason::Undone}));
  EXPECT_EQ(refusal(RetireEvent{kernel::EventId("ev-1"), RetirementReason::UserWithdrawn}),
            "that answer has already been undone, so there is nothing left to withdraw");
  EXPECT_EQ(log().size(), 1u);
  EXPECT_EQ(reason("ev-1"), "UNDONE");
  // Redo applies the judgement again: the same row comes back, no second one is written.
  ASSERT_TRUE(execute::apply(store(), "d1", judgement("ev-1", "B", "C", "C")));
  EXPECT_EQ(reason("ev-1"), "current");
  EXPECT_EQ(count("SELECT COUNT(*) FROM preference_events WHERE right_candidate_id = 'B'"), 1);
  EXPECT_EQ(count("SELECT COUNT(*) FROM preference_events"), 1);
}

TEST_F(Judgements, EventCommandsActOnTheirOwnDecisionsEventsOnly) {
  // Gives d2 a second candidate next to X, so that a judgement can be made there at all.
  add_candidate("d2", "Y");
  commit_ok(judgement("ev-x", "X", "Y", "X"), "d2");
  commit_ok(RetireEvent{kernel::EventId("ev-x"), RetirementReason::UserWithdrawn}, "d2");
  // Taken after both commits in d2, to show later that none of the attempts from d1 added or
  // changed a row there.
  const auto before = log("d2");
  // A fresh judgement never reuses a stored id, whichever decision holds it.
  EXPECT_EQ(refusal(judgement("ev-x", "A", "B", "A")), "answer ev-x is already recorded");
  // The id stays taken even in its own decision and even though the answer has been withdrawn.
  EXPECT_EQ(refusal(judgement("ev-x", "X", "Y", "Y"), "d2"), "answer ev-x is already recorded");
  EXPECT_EQ(refusal(RetireEvent{kernel::EventId("ev-x"), RetirementReason::Undone}),
            "event ev-x not found");
  EXPECT_EQ(refusal(ReinstateEvent{kernel::EventId("ev-x")}), "event ev-x not found");
  // An event of another decision and one that does not exist get the same sentence, so the refusal
  // does not tell them apart.
  EXPECT_EQ(refusal(ReinstateEvent{kernel::EventId("ev-none")}), "event ev-none not found");
  // Undo and redo apply without the checks; the application refuses the same way.
  for (const Command& c :
       {Command(judgement("ev-x", "A", "B", "A")), Command(ReinstateEvent{kernel::EventId("ev-x")}),
        Command(RetireEvent{kernel::EventId("ev-x"), RetirementReason::Undone})}) {
    auto applied = execute::apply(store(), "d1", c);
    ASSERT_FALSE(applied) << c.op();
    EXPECT_EQ(applied.error().message(), "event ev-x not found");
  }
  EXPECT_TRUE(log().empty());
  EXPECT_EQ(log("d2"), before);
  EXPECT_EQ(reason("ev-x"), "USER_WITHDRAWN");
  // A retirement filed under d1 for the event of d2 would show up here.
  EXPECT_EQ(count("SELECT COUNT(*) FROM retired_events WHERE decision_id = 'd1'"), 0);
}

TEST_F(Judgements, ABlindNoteKeepsTheRedoAndAnyOtherCommandEndsIt) {
  commit_ok(judgement("ev-1", "A", "B", "A"));
  // Becomes the second row of the log, index 1, behind the judgement; the checks below follow its
  // state.
  hand_row("d1", R"({"op":"note_blind","on":false})", std::nullopt, "undone");
  const auto events = count("SELECT COUNT(*) FROM preference_events");
  commit_ok(NoteBlind{true});
  EXPECT_EQ(log()[1].state, "undone");
  // The note has no inverse, so there is nothing an undo could apply for it.
  EXPECT_EQ(log()[2], (LogRow{R"({"op":"note_blind","on":true})", std::nullopt, "applied"}));
  // The note lives in the log alone: it neither adds an event nor retires one.
  EXPECT_EQ(count("SELECT COUNT(*) FROM preference_events"), events);
  EXPECT_EQ(count("SELECT COUNT(*) FROM retired_events"), 0);
  // A refused command ends nothing; a command without an inverse still ends the redo.
  EXPECT_FALSE(commit(judgement("ev-2", "A", "A", "A")));
  EXPECT_EQ(log()[1].state, "undone");
  // The answer ev-1 is current, so this changes nothing and gets no inverse, yet as an accepted
  // command it still discards the waiting redo.
  commit_ok(ReinstateEvent{kernel::EventId("ev-1")});
  EXPECT_EQ(log()[1].state, "discarded");
  EXPECT_EQ(log()[3].inverse, std::nullopt);
}

}  // namespace
}  // namespace parimonde::command
