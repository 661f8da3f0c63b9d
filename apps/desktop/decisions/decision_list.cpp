#include "apps/desktop/decisions/decision_list.hpp"

#include "apps/desktop/decisions/changed.hpp"
#include "apps/desktop/decisions/dispatch.hpp"
#include "command/white_space.hpp"
#include "kernel/ranking.hpp"
#include "store/fold.hpp"
#include "store/ids.hpp"
#include "store/query.hpp"
#include "store/workspaces.hpp"
#include "support/clock.hpp"

namespace parimonde::desktop::decisions {

namespace json = support::json;

namespace {

// The decisions with a text that holds ?1, each text folded as the query was, as rows in
// the list's order. A plain search for the text, not a LIKE pattern: nothing in the query
// is a wildcard, and a pattern has a length limit that a query does not. The query is only
// ever bound, never part of the text of the statement.
constexpr std::string_view kSearch = R"sql(
SELECT d.id, d.name, (SELECT COUNT(*) FROM candidates c WHERE c.decision_id = d.id), d.archived
FROM decisions d
WHERE instr(unicode_lower(d.name), ?1) > 0
   OR instr(unicode_lower(COALESCE(d.criterion, '')), ?1) > 0
   OR EXISTS (SELECT 1 FROM candidates c WHERE c.decision_id = d.id
              AND (instr(unicode_lower(c.title), ?1) > 0
                   OR instr(unicode_lower(COALESCE(c.subtitle, '')), ?1) > 0
                   OR instr(unicode_lower(c.notes), ?1) > 0
                   OR instr(unicode_lower(COALESCE(c.content, '')), ?1) > 0))
   OR EXISTS (SELECT 1 FROM annotations a WHERE a.decision_id = d.id
              AND instr(unicode_lower(a.note), ?1) > 0
              AND NOT EXISTS (SELECT 1 FROM annotations later
                              WHERE later.decision_id = a.decision_id AND later.supersedes = a.id))
   OR EXISTS (SELECT 1 FROM document_blocks b WHERE b.decision_id = d.id
              AND instr(unicode_lower(b.text), ?1) > 0)
ORDER BY d.archived, d.created_at DESC, d.id
)sql";

}  // namespace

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
  return TRY(store::Decisions(*workspace).list_decisions());
}

Result<std::vector<DecisionRow>> search_decisions(GuardedStore& store, std::string_view query) {
  const std::string folded = store::fold(command::trim_white(query));
  auto workspace = TRY(store.lock());
  auto stmt = TRY(store::query::bound(workspace->connection(), kSearch, folded));
  return TRY(store::query::rows(
      stmt, [](store::sqlite::Statement& s) -> store::sqlite::Result<DecisionRow> {
        return DecisionRow{TRY(s.text(0)), TRY(s.text(1)), TRY(s.int64(2)), TRY(s.int64(3)) != 0};
      }));
}

Result<DecisionRow> create_decision(GuardedStore& store, std::string_view name) {
  std::string_view trimmed = command::trim_white(name);
  DecisionRow row{{}, std::string(trimmed.empty() ? kUntitled : trimmed), 0, false};
  auto workspace = TRY(store.lock());
  const std::optional<std::string> home = TRY(store::Workspaces(*workspace).first_workspace());
  if (!home) return std::unexpected(store::StoreError::refused(std::string(kNoWorkspace)));
  row.id = TRY(store::new_decision_id());
  TRY(workspace->connection().execute(
      "INSERT INTO decisions (id, workspace_id, name, goal, created_at) "
      "VALUES (?1, ?2, ?3, ?4, ?5)",
      row.id, *home, row.name, kernel::json_text(kernel::RankingGoal::rank_all()),
      support::now_ms()));
  return row;
}

Result<DecisionView> rename_decision(GuardedStore& store, std::string_view decision,
                                     std::string_view name) {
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
