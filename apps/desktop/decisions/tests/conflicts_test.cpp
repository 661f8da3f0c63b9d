// The conflicts of the whole recorded history: settled ones still show, and a retired
// answer that no longer fits is dropped while a live one fails the command.
#include "apps/desktop/decisions/conflicts.hpp"

#include <gtest/gtest.h>

#include "apps/desktop/decisions/skip.hpp"
#include "apps/desktop/decisions/tests/judging_fixture.hpp"
#include "apps/desktop/decisions/view.hpp"
#include "store/history.hpp"

namespace parimonde::desktop::decisions {
namespace {

// Sets the conflicts of the recorded history beside the view's own flag, since an answer can leave
// the current graph and still count in the history.
class Conflicts : public testing::Judging {
 protected:
  // Gives either the JSON or "refused " and the message, so one comparison covers both outcomes.
  std::string conflicts(const std::string& decision = "dec-1") {
    auto out = historical_conflicts(store(), decision);
    return out ? kernel::conflicts_json(*out) : "refused " + out.error().message();
  }
  bool view_has_conflicts() {
    auto view = decision_view(store(), "dec-1");
    EXPECT_TRUE(view) << view.error().message();
    return view && view->has_conflicts;
  }
  // Writes to the history directly instead of through a command, which lets an event name a
  // candidate the decision does not have.
  void stray(const std::string& id, const std::string& left, const std::string& right) {
    kernel::PreferenceEvent e;
    e.id = kernel::EventId(id);
    e.left = kernel::CandidateId(left);
    e.right = kernel::CandidateId(right);
    e.outcome = kernel::Outcome::preferred(kernel::CandidateId(left));
    ASSERT_TRUE(store::History(workspace()).record_preference("dec-1", e, std::nullopt));
  }
};

// Only the start of the JSON, so the tests fix the kind and the order of members but not what
// follows.
constexpr std::string_view kCycle = R"([{"kind":"CYCLE","members":["c-a","c-b","c-c"],)";

TEST_F(Conflicts, ACycleSettledByWithdrawingOrUndoingStillShows) {
  EXPECT_EQ(conflicts(), "[]");
  answer("ev-1", "c-a", "c-b", "c-a");
  answer("ev-2", "c-b", "c-c", "c-b");
  // Closes the loop: a over b, b over c, and now c over a.
  answer("ev-3", "c-a", "c-c", "c-c");
  ASSERT_TRUE(view_has_conflicts());
  ASSERT_TRUE(retire_event(store(), "dec-1", "ev-3"));
  EXPECT_FALSE(view_has_conflicts());
  EXPECT_TRUE(conflicts().starts_with(kCycle)) << conflicts();

  undo();  // the withdrawal
  undo();  // the answer itself, retired as undone
  // The first undo brings ev-3 back and the second retires it again, so the view is free of
  // conflict once more.
  EXPECT_FALSE(view_has_conflicts());
  EXPECT_TRUE(conflicts().starts_with(kCycle)) << conflicts();
}

TEST_F(Conflicts, AnArchivedCandidatesAnswersCount) {
  answer("ev-1", "c-a", "c-b", "c-a");
  answer("ev-2", "c-a", "c-b", std::nullopt);
  ASSERT_TRUE(store::Candidates(workspace()).set_archived("c-b", true));
  EXPECT_FALSE(view_has_conflicts());
  // The later tie supersedes the preference: contradictions come only from standing answers.
  EXPECT_EQ(conflicts(), "[]");
  // With the tie between a and b, b over c and c over a form a loop. The view leaves out the
  // archived c-b, so it sees no conflict.
  answer("ev-3", "c-b", "c-c", "c-b");
  answer("ev-4", "c-a", "c-c", "c-c");
  EXPECT_FALSE(view_has_conflicts());
  EXPECT_TRUE(conflicts().starts_with(R"([{"kind":"CYCLE")")) << conflicts();
}

TEST_F(Conflicts, AStrayRetiredAnswerIsDroppedAndALiveOneFails) {
  stray("ev-ghost", "c-a", "c-ghost");
  ASSERT_TRUE(store::History(workspace())
                  .retire_event("ev-ghost", "dec-1", store::RetirementReason::UserWithdrawn));
  EXPECT_EQ(conflicts(), "[]");
  stray("ev-ghost-2", "c-ghost", "c-b");
  EXPECT_EQ(conflicts(),
            "refused stored history is not valid: candidate c-ghost is not part of this decision");
  // A decision that does not exist gives an empty list, not a refusal.
  EXPECT_EQ(conflicts("dec-unknown"), "[]");
}

}  // namespace
}  // namespace parimonde::desktop::decisions
