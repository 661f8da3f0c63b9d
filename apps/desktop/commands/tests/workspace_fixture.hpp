// The shared router fixture with a decision "dec-1" and helpers for the rows a command
// test needs.
#pragma once

#include <cstdint>
#include <string>

#include <gtest/gtest.h>

#include "apps/desktop/commands/tests/routed.hpp"
#include "store/candidates.hpp"

namespace parimonde::desktop::commands::testing {

class WorkspaceFixture : public Routed {
 protected:
  WorkspaceFixture() { add_decision("dec-1"); }

  std::int64_t count(const std::string& sql) {
    auto lock = state->store->lock();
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
    EXPECT_TRUE(store::Candidates(**state->store->lock()).add_candidate(decision, id, candidate));
  }
};

}  // namespace parimonde::desktop::commands::testing
