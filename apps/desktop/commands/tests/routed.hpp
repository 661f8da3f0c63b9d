// Shared by the tests that call commands through the router in-process, without a window:
// a workspace file in a private folder with its first workspace row ("ws-default",
// "Parimonde"), the application state over it, and the shipped table's router.
#pragma once

#include <future>
#include <memory>
#include <string>

#include <gtest/gtest.h>

#include "apps/desktop/commands/router.hpp"
#include "apps/desktop/core/tests/temp_folder.hpp"
#include "store/workspaces.hpp"
#include "support/json.hpp"

namespace parimonde::desktop::commands::testing {

class Routed : public ::testing::Test {
 protected:
  Routed() {
    auto opened = store::Store::open((tmp.path() / "workspace.parim").string());
    EXPECT_TRUE(opened) << opened.error().message();
    state = std::make_shared<AppState>();
    state->store = std::make_shared<GuardedStore>(std::move(*opened));
    managed.app = state;
    EXPECT_TRUE(store::Workspaces(**state->store->lock()).insert_first_workspace());
    router = std::make_unique<Router>(shipped_table(), managed, events);
  }

  // The command's answer as "ok {json}" or "refused {sentence}"; "unreadable arguments"
  // when `args` is not JSON.
  std::string call(const std::string& name, const std::string& args) {
    auto parsed = support::json::parse(args);
    if (!parsed) return "unreadable arguments " + args;
    const support::json::Value value = parsed->take_root();
    std::promise<Reply> answer;
    router->dispatch(name, value, [&](Reply r) { answer.set_value(std::move(r)); });
    Reply r = answer.get_future().get();
    return r ? "ok " + r->text : "refused " + r.error().sentence();
  }

  // Runs one statement with bound values under the store's lock; fails the test on an error.
  template <class... Args>
  void run(const std::string& sql, const Args&... args) {
    auto lock = state->store->lock();
    ASSERT_TRUE(lock);
    auto ok = (*lock)->connection().execute(sql, args...);
    ASSERT_TRUE(ok) << sql << ": " << ok.error().describe();
  }

  // A decision of the first workspace with the given goal token, created at 1 ms.
  void add_decision(const std::string& id, const std::string& name,
                    const std::string& goal = "rank_all") {
    run("INSERT INTO decisions (id, workspace_id, name, goal, created_at) "
        "VALUES (?1, 'ws-default', ?2, ?3, 1)",
        id, name, "{\"goal\":\"" + goal + "\"}");
  }

  ::parimonde::desktop::testing::TempFolder tmp;
  std::shared_ptr<AppState> state;
  Managed managed;
  NoEvents events;
  std::unique_ptr<Router> router;
};

}  // namespace parimonde::desktop::commands::testing
