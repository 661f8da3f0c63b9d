// Workspaces: the rows of the `workspaces` table, and the first one a new file gets.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

#include "store/concern.hpp"
#include "store/error.hpp"

namespace parimonde::store {

// The id and name of the first workspace row, written by the set-up when there is none.
inline constexpr std::string_view kFirstWorkspaceId = "ws-default";
inline constexpr std::string_view kFirstWorkspaceName = "Parimonde";

class Workspaces : public Concern {
 public:
  using Concern::Concern;

  // True when `workspaces` has no row.
  Result<bool> is_empty();
  // The oldest workspace's id (smallest created_at, then smallest id), or none.
  Result<std::optional<std::string>> first_workspace();
  // "INSERT INTO workspaces (id, name, created_at) VALUES (?1, ?2, ?3)".
  Result<void> insert_workspace(std::string_view id, std::string_view name,
                                std::int64_t created_at);
  // The first workspace row: "ws-default", "Parimonde", now.
  Result<void> insert_first_workspace();
  // The first workspace row when the table has none, in one statement, so that another
  // connection seeding the same file at the same moment leaves exactly one first row.
  // True when this call inserted it.
  Result<bool> seed_first_workspace();
};

}  // namespace parimonde::store
