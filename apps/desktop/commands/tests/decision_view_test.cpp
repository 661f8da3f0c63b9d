// "decision_view" through the router: the view's JSON, the store's sentences, and a
// poisoned store lock that refuses every command reading a decision and no other.
#include "apps/desktop/commands/decision_view.hpp"

#include <gtest/gtest.h>

#include <future>
#include <memory>
#include <string>

#include "apps/desktop/commands/router.hpp"
#include "apps/desktop/core/tests/temp_folder.hpp"

namespace parimonde::desktop::commands {
namespace {

namespace json = support::json;

std::string shown(const Reply& r) { return r ? "ok " + r->text : "refused " + r.error(); }

class DecisionViewCommand : public ::testing::Test {
 protected:
  DecisionViewCommand() {
    auto opened = store::Store::open((tmp.path() / "workspace.parim").string());
    EXPECT_TRUE(opened) << opened.error().message();
    state = std::make_shared<AppState>();
    state->store = std::make_shared<GuardedStore>(std::move(*opened));
    managed.app = state;
    managed.named = std::make_shared<Named>(std::nullopt, Instance{"Studio", "id-1"});
    auto lock = state->lock_store();
    auto& workspace = **lock;
    EXPECT_TRUE(workspace.connection().execute(
        "INSERT INTO workspaces (id, name, created_at) VALUES ('ws-default', 'Parimonde', 1)"));
    EXPECT_TRUE(workspace.connection().execute(
        "INSERT INTO decisions (id, workspace_id, name, goal, created_at) "
        "VALUES ('dec-1', 'ws-default', 'Takes', '{\"goal\":\"pick_one\"}', 1)"));
    router = std::make_unique<Router>(shipped_table(), managed, events);
  }

  std::string call(const std::string& name, const std::string& args) {
    auto parsed = json::parse(args);
    EXPECT_TRUE(parsed);
    const json::Value value = parsed->take_root();
    std::promise<Reply> answer;
    router->dispatch(name, value, [&](Reply r) { answer.set_value(std::move(r)); });
    return shown(answer.get_future().get());
  }

  testing::TempFolder tmp;
  std::shared_ptr<AppState> state;
  Managed managed;
  NoEvents events;
  std::unique_ptr<Router> router;
};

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
    auto lock = state->store->lock();
    ASSERT_TRUE(lock);
    lock->poison();
  }
  for (int again = 0; again < 2; ++again)
    EXPECT_EQ(call("decision_view", R"({"decision":"dec-1"})"),
              "refused poisoned lock: another task failed inside");
  EXPECT_EQ(call("this_instance", "{}"), R"(ok {"name":"Studio","id":"id-1"})");
}

}  // namespace
}  // namespace parimonde::desktop::commands
