// Shared by the tests of the store's operations: an opened workspace with its first
// workspace row, decisions inserted directly (creating them belongs to the decision
// operations) and small readers of single values.
#pragma once

#include <cstdint>
#include <optional>
#include <string>

#include <gtest/gtest.h>

#include "store/candidates.hpp"
#include "store/store.hpp"
#include "store/tests/fixture.hpp"
#include "store/workspaces.hpp"

namespace parimonde::store::testing {

class Workspace : public ::testing::Test {
 protected:
  void SetUp() override {
    auto opened = Store::open(dir_.file("workspace.parim"));
    ASSERT_TRUE(opened) << opened.error().message();
    store_.emplace(std::move(*opened));
    ASSERT_TRUE(store::Workspaces(*store_).insert_first_workspace());
  }

  Store& store() { return *store_; }
  // The workspace file, for a second connection to it.
  std::string path() const { return dir_.file("workspace.parim"); }
  sqlite::Connection& conn() { return store_->connection(); }

  // A decision row as the decision operations create it.
  void add_decision(const std::string& id, std::int64_t created_at = 1,
                    const std::string& workspace = "ws-default",
                    const std::string& goal = R"({"goal":"rank_all"})") {
    auto ok = conn().execute(
        "INSERT INTO decisions (id, workspace_id, name, goal, created_at) "
        "VALUES (?1, ?2, ?3, ?4, ?5)",
        id, workspace, "name of " + id, goal, created_at);
    ASSERT_TRUE(ok) << ok.error().describe();
  }

  void add_candidate(const std::string& decision, const std::string& id) {
    NewCandidate c;
    c.title = "title of " + id;
    auto ok = store::Candidates(store()).add_candidate(decision, id, c);
    ASSERT_TRUE(ok) << ok.error().message();
  }

  // Runs one statement with bound values and fails the test on an error.
  template <class... Args>
  void run(const std::string& sql, const Args&... args) {
    auto ok = conn().execute(sql, args...);
    ASSERT_TRUE(ok) << sql << ": " << ok.error().describe();
  }

  std::int64_t count(const std::string& sql) { return int_of(conn(), sql); }

 private:
  TempDir dir_;
  std::optional<Store> store_;
};

}  // namespace parimonde::store::testing
