// The decision list: every decision of the workspace file as one row, a search over the
// texts of the decisions, and creating, renaming, archiving (or restoring) and permanently
// deleting one.
//
// Creating and deleting are not changes of a decision: they bypass the command log and
// cannot be undone. Renaming and archiving are changes of the decision they name, one
// history entry and one undo step each (apps/desktop/decisions/dispatch.hpp).
//
// A row is {"id", "name", "candidates" (archived ones counted), "archived"}. Rows come
// unarchived first, then newest first, then by id. Each operation takes the store's lock
// itself (a poisoned lock is refused); the caller must not hold it.
#pragma once

#include <string>
#include <string_view>
#include <vector>

#include "apps/desktop/core/app_state.hpp"
#include "apps/desktop/decisions/error.hpp"
#include "apps/desktop/decisions/view.hpp"
#include "store/decisions.hpp"
#include "support/json_write.hpp"

namespace parimonde::desktop::decisions {

using DecisionRow = store::DecisionSummary;

inline constexpr std::string_view kNoWorkspace = "no workspace to put a decision in";
inline constexpr std::string_view kUntitled = "Untitled comparison";

void write(support::json::Writer& w, const DecisionRow& row);
std::string json_text(const DecisionRow& row);
std::string json_text(const std::vector<DecisionRow>& rows);

Result<std::vector<DecisionRow>> list_decisions(GuardedStore& store);

// The decisions one of whose texts holds the query, trimmed and folded, anywhere in it:
// the name, the criterion, a candidate's title, subtitle, notes or content (archived
// candidates too), the newest wording of a note, a document passage. Every text is folded
// the store's way on both sides, and the query's "\", "%" and "_" match themselves, at any
// length. A blank query matches every decision.
Result<std::vector<DecisionRow>> search_decisions(GuardedStore& store, std::string_view query);

// A new decision in the first workspace, named by `name` trimmed (kUntitled when nothing
// is left), with the goal of ranking all; refused (kNoWorkspace) without a workspace.
Result<DecisionRow> create_decision(GuardedStore& store, std::string_view name);

// Refused when the name is blank; stored as sent. Answers the renamed decision's view.
Result<DecisionView> rename_decision(GuardedStore& store, std::string_view decision,
                                     std::string_view name);

Result<void> archive_decision(GuardedStore& store, std::string_view decision, bool archived);

// Only an archived decision goes, with everything recorded for it; files on disk stay.
Result<void> delete_archived_decision(GuardedStore& store, std::string_view decision);

}  // namespace parimonde::desktop::decisions
