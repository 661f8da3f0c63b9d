/*
 * Lists, searches, creates and deletes decisions straight through store::Decisions, each under one
 * hold of the lock, while renaming and archiving go out as commands. Renaming uses changed because
 * it answers a view; archiving answers none and calls dispatch directly. The write and json_text
 * functions turn rows into JSON without touching the store.
 */
#include "apps/desktop/decisions/decision_list.hpp"

#include "apps/desktop/decisions/changed.hpp"
#include "apps/desktop/decisions/dispatch.hpp"
#include "kernel/ranking.hpp"
#include "store/fold.hpp"
#include "store/ids.hpp"
#include "store/workspaces.hpp"
#include "support/white_space.hpp"

namespace parimonde::desktop::decisions {

namespace json = support::json;

void write(json::Writer& w, const DecisionRow& row) {
  w.begin_object();
  w.key("id").string(row.id);
  w.key("name").string(row.name);
  w.key("candidates").number(row.candidates);
  w.key("archived").boolean(row.archived);
  w.end_object();
}

std::string json_text(const DecisionRow& row) {
  json::Writer w;
  write(w, row);
  return w.take();
}

std::string json_text(const std::vector<DecisionRow>& rows) {
  json::Writer w;
  w.begin_array();
  for (const DecisionRow& row : rows) write(w, row);
  w.end_array();
  return w.take();
}

Result<std::vector<DecisionRow>> list_decisions(GuardedStore& store) {
  auto workspace = TRY(store.lock());
  // TRY unwraps the store's result here so that a StoreError becomes this module's DecisionError
  // on the way out.
  return TRY(store::Decisions(*workspace).list_decisions());
}

Result<std::vector<DecisionRow>> search_decisions(GuardedStore& store, std::string_view query) {
  // Folding needs no store, so it is done before the lock is taken.
  const std::string folded = store::fold(support::trim_white(query));
  auto workspace = TRY(store.lock());
  return TRY(store::Decisions(*workspace).search_decisions(folded));
}

Result<DecisionRow> create_decision(GuardedStore& store, std::string_view name) {
  std::string_view trimmed = support::trim_white(name);
  // This row is answered later without being read back, so it starts with the values of a new
  // decision: no candidates, not archived. A name of "  Cars " becomes "Cars", and one of blanks
  // only becomes kUntitled.
  DecisionRow row{TRY(store::new_decision_id()), std::string(trimmed.empty() ? kUntitled : trimmed),
                  0, false};
  auto workspace = TRY(store.lock());
  const std::optional<std::string> home = TRY(store::Workspaces(*workspace).first_workspace());
  if (!home) return std::unexpected(store::StoreError::refused(std::string(kNoWorkspace)));
  TRY(store::Decisions(*workspace)
          .create_decision(row.id, *home, row.name, kernel::RankingGoal::rank_all()));
  return row;
}

Result<DecisionView> rename_decision(GuardedStore& store, std::string_view decision,
                                     std::string_view name) {
  // The name goes in untrimmed, unlike in create_decision.
  return changed(store, decision, command::RenameDecision{std::string(name)});
}

Result<void> archive_decision(GuardedStore& store, std::string_view decision, bool archived) {
  return dispatch(store, decision, command::ArchiveDecision{archived});
}

Result<void> delete_archived_decision(GuardedStore& store, std::string_view decision) {
  auto workspace = TRY(store.lock());
  TRY(store::Decisions(*workspace).delete_archived_decision(decision));
  return {};
}

}  // namespace parimonde::desktop::decisions
