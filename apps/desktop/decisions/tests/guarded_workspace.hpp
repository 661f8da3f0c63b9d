// Shared by the tests of the decision operations: a workspace file with its first
// workspace row, held behind the one lock as the program holds it, with small helpers
// that take the lock for a raw statement or a count and release it again.
#pragma once

#include <cstdint>
#include <memory>
#include <string>

#include <gtest/gtest.h>

#include "apps/desktop/core/app_state.hpp"
#include "command/execute.hpp"
#include "store/candidates.hpp"
#include "store/workspaces.hpp"
#include "support/testing/temp_folder.hpp"

namespace parimonde::desktop::decisions::testing {

class GuardedWorkspace : public ::testing::Test {
 protected:
  void SetUp() override {
    auto opened = store::Store::open((dir_.path() / "workspace.parim").string());
    ASSERT_TRUE(opened) << opened.error().message();
    guarded_ = std::make_shared<GuardedStore>(std::move(*opened));
    ASSERT_TRUE(store::Workspaces(**guarded_->lock()).insert_first_workspace());
  }

  GuardedStore& store() { return *guarded_; }
  // The same store, shared, for state that keeps it.
  std::shared_ptr<GuardedStore> shared_store() { return guarded_; }

  // A decision row inserted directly, named "name of {id}".
  void add_decision(const std::string& id, std::int64_t created_at = 1) {
    run("INSERT INTO decisions (id, workspace_id, name, goal, created_at) "
        "VALUES (?1, 'ws-default', ?2, '{\"goal\":\"rank_all\"}', ?3)",
        id, "name of " + id, created_at);
  }
  // A candidate added through the command log, titled `title`.
  void add_candidate(const std::string& decision, const std::string& id,
                     const std::string& title = "") {
    commit(decision, command::AddCandidate{kernel::CandidateId(id), title.empty() ? id : title});
  }
  void commit(const std::string& decision, command::Command change) {
    auto lock = guarded_->lock();
    ASSERT_TRUE(lock);
    auto ok = command::commit(**lock, decision, std::move(change));
    ASSERT_TRUE(ok) << ok.error().message();
  }

  template <class... Args>
  void run(const std::string& sql, const Args&... args) {
    auto lock = guarded_->lock();
    ASSERT_TRUE(lock);
    auto ok = (*lock)->connection().execute(sql, args...);
    ASSERT_TRUE(ok) << sql << ": " << ok.error().describe();
  }
  template <class... Args>
  std::int64_t count(const std::string& sql, const Args&... args) {
    auto lock = guarded_->lock();
    auto n = (*lock)->connection().query_int64(sql, args...);
    EXPECT_TRUE(n) << sql;
    return n ? *n : -1;
  }

 private:
  support::testing::TempFolder dir_;
  std::shared_ptr<GuardedStore> guarded_;
};

}  // namespace parimonde::desktop::decisions::testing
