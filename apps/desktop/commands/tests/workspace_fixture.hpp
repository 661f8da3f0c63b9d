// A workspace store in a temporary folder, registered as the managed AppState, with the
// first workspace row and a decision "dec-1"; helpers for the rows a command test needs.
#pragma once

#include <cstdint>
#include <memory>
#include <string>

#include <gtest/gtest.h>

#include "apps/desktop/commands/events.hpp"
#include "apps/desktop/core/app_state.hpp"
#include "apps/desktop/core/tests/temp_folder.hpp"
#include "store/candidates.hpp"

namespace parimonde::desktop::commands::testing {

class WorkspaceFixture : public ::testing::Test {
 protected:
  WorkspaceFixture() {
    auto opened = store::Store::open((tmp / "workspace.parim").string());
    EXPECT_TRUE(opened) << opened.error().message();
    state = std::make_shared<AppState>();
    state->store = std::make_shared<GuardedStore>(std::move(*opened));
    managed.app = state;
    run("INSERT INTO workspaces (id, name, created_at) VALUES ('ws-default', 'Parimonde', 1)");
    add_decision("dec-1");
  }

  template <class... Args>
  void run(const std::string& sql, const Args&... args) {
    auto lock = state->lock_store();
    ASSERT_TRUE(lock);
    auto ok = (*lock)->connection().execute(sql, args...);
    ASSERT_TRUE(ok) << sql << ": " << ok.error().describe();
  }
  std::int64_t count(const std::string& sql) {
    auto lock = state->lock_store();
    return (*lock)->connection().query_int64(sql).value();
  }
  void add_decision(const std::string& id) {
    run("INSERT INTO decisions (id, workspace_id, name, goal, created_at) "
        "VALUES (?1, 'ws-default', 'Takes', '{\"goal\":\"rank_all\"}', 1)",
        id);
  }
  void add_candidate(const std::string& decision, const std::string& id) {
    store::NewCandidate candidate;
    candidate.title = id;
    EXPECT_TRUE(store::Candidates(**state->lock_store()).add_candidate(decision, id, candidate));
  }

  desktop::testing::TempFolder tmp;
  std::shared_ptr<AppState> state;
  Managed managed;
  NoEvents events;
};

}  // namespace parimonde::desktop::commands::testing
