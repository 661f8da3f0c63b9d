/*
 * Runs single SQL statements on the `workspaces` table over the inherited connection, with values
 * bound as parameters.
 */
#include "store/workspaces.hpp"

#include "store/query.hpp"
#include "store/tokens.hpp"

namespace parimonde::store {

Result<bool> Workspaces::is_empty() {
  return TRY(conn_.query_int64("SELECT COUNT(*) FROM workspaces")) == 0;
}

Result<std::optional<std::string>> Workspaces::first_workspace() {
  // Without id as tie-break, rows created in the same millisecond could come back in either order.
  auto stmt = TRY(conn_.prepare("SELECT id FROM workspaces ORDER BY created_at, id LIMIT 1"));
  return query::first(stmt, [](sqlite::Statement& s) { return s.text(0); });
}

Result<void> Workspaces::insert_workspace(std::string_view id, std::string_view name,
                                          std::int64_t created_at) {
  TRY(conn_.execute("INSERT INTO workspaces (id, name, created_at) VALUES (?1, ?2, ?3)", id, name,
                    created_at));
  return {};
}

Result<void> Workspaces::insert_first_workspace() {
  // Inserts without looking for existing rows, so a check with is_empty() is a separate step that
  // another connection can slip between.
  return insert_workspace(kFirstWorkspaceId, kFirstWorkspaceName, now_millis());
}

Result<bool> Workspaces::seed_first_workspace() {
  // The SELECT has no FROM, so it yields one row of the bound values, or none once the table holds
  // any row: the count is 1 on an empty table, 0 otherwise.
  const std::int64_t inserted =
      TRY(conn_.execute("INSERT INTO workspaces (id, name, created_at) SELECT ?1, ?2, ?3 "
                        "WHERE NOT EXISTS (SELECT 1 FROM workspaces)",
                        kFirstWorkspaceId, kFirstWorkspaceName, now_millis()));
  return inserted == 1;
}

}  // namespace parimonde::store
