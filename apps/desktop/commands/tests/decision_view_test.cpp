// "decision_view" through the router: the view's JSON, the store's sentences, and a
// poisoned store lock that refuses every command reading a decision and no other.
#include "apps/desktop/commands/decision_view.hpp"

#include <gtest/gtest.h>

#include <memory>
#include <string>

#include "apps/desktop/commands/tests/routed.hpp"

namespace parimonde::desktop::commands {
namespace {

class DecisionViewCommand : public testing::Routed {
 protected:
  // The router is built here, after the named instance is in place, so that "this_instance" has a
  // name and id to answer beside the decision the store holds.
  DecisionViewCommand() {
    managed.named = std::make_shared<Named>(std::nullopt, Instance{"Studio", "id-1"});
    add_decision("dec-1", "Takes", "pick_one");
    router = std::make_unique<Router>(shipped_table(), managed, events);
  }
};

// Only the two ends of the view are pinned, so fields may be added between them without breaking
// this. An unknown decision gets the store's sentence, while a missing key is refused as an
// argument error that names the command.
TEST_F(DecisionViewCommand, AnswersTheViewOrTheSentence) {
  const std::string view = call("decision_view", R"({"decision":"dec-1"})");
  EXPECT_TRUE(view.starts_with(R"(ok {"name":"Takes","workspace":"Parimonde","candidates":[],)"
                               R"("ranking":{"goal":{"goal":"pick_one"},)"))
      << view;
  EXPECT_TRUE(view.ends_with(R"("criterion":null,"criterion_version":1})")) << view;
  EXPECT_EQ(call("decision_view", R"({"decision":"dec-2"})"), "refused decision dec-2 not found");
  EXPECT_EQ(call("decision_view", "{}"),
            "refused invalid args `decision` for command `decision_view`: command "
            "decision_view missing required key decision");
}

TEST_F(DecisionViewCommand, APoisonedStoreRefusesTheViewButNotOtherState) {
  {
    // The inner scope releases the lock before the calls below, which need the same lock on their
    // way to the decision.
    auto lock = state->store->lock();
    ASSERT_TRUE(lock);
    lock->poison();
  }
  // Asked twice because a refusal must not clear the poison: the second call meets the same
  // sentence as the first.
  for (int again = 0; again < 2; ++again)
    EXPECT_EQ(call("decision_view", R"({"decision":"dec-1"})"),
              "refused poisoned lock: another task failed inside");
  EXPECT_EQ(call("this_instance", "{}"), R"(ok {"name":"Studio","id":"id-1"})");
}

}  // namespace
}  // namespace parimonde::desktop::commands
