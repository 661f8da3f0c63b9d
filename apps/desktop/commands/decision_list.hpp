// The decision list's commands, which the sidebar uses:
//   "list_decisions" {}: every decision as a row {"id", "name", "candidates", "archived"}.
//   "search_decisions" {query}: the rows of the decisions whose texts hold the query.
//   "create_decision" {name}: the new decision's row.
//   "rename_decision" {decision, name}: the renamed decision's view.
//   "archive_decision" {decision, archived}: null; archiving and restoring are undoable.
//   "delete_archived_decision" {decision}: null; only an archived decision, for good.
// (apps/desktop/decisions/decision_list.hpp gives their rules and refusals.)
#pragma once

#include "apps/desktop/commands/table.hpp"

namespace parimonde::desktop::commands {

void add_decision_list_commands(Table& table);

}  // namespace parimonde::desktop::commands
