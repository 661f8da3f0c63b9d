// Reads of a decision's settings, the decision list, and the permanent deletion of an
// archived decision.
#include <fmt/format.h>

#include "store/query.hpp"
#include "store/store.hpp"
#include "store/tokens.hpp"

namespace parimonde::store {

namespace {

StoreError no_decision(std::string_view decision) {
  return StoreError::not_found(fmt::format("decision {}", decision));
}

// The one text column of the decision's row; NotFound without a row. The column may be
// NULL only where `nullable` says so.
Result<std::optional<std::string>> decision_column(sqlite::Connection& conn, std::string_view sql,
                                                   std::string_view decision, bool nullable) {
  auto stmt = query::bound(conn, sql, decision);
  if (!stmt) return std::unexpected(std::move(stmt.error()));
  auto row = query::first(
      *stmt, [nullable](sqlite::Statement& s) -> sqlite::Result<std::optional<std::string>> {
        if (nullable) return s.optional_text(0);
        auto text = s.text(0);
        if (!text) return std::unexpected(std::move(text.error()));
        return std::optional<std::string>(std::move(*text));
      });
  if (!row) return std::unexpected(std::move(row.error()));
  if (!*row) return std::unexpected(no_decision(decision));
  return std::move(**row);
}

Result<std::string> required_column(sqlite::Connection& conn, std::string_view sql,
                                    std::string_view decision) {
  auto text = decision_column(conn, sql, decision, false);
  if (!text) return std::unexpected(std::move(text.error()));
  return std::move(**text);
}

// A stored list of names; a text that does not read as one reads as no names at all.
Result<std::vector<std::string>> lenient_names(sqlite::Connection& conn, std::string_view sql,
                                               std::string_view decision) {
  auto text = required_column(conn, sql, decision);
  if (!text) return std::unexpected(std::move(text.error()));
  auto names = support::json::read_text(*text, support::json::as_string_list);
  if (!names) return std::vector<std::string>();
  return std::move(*names);
}

}  // namespace

Result<std::vector<DecisionSummary>> Store::list_decisions() {
  auto stmt = conn_.prepare(
      "SELECT d.id, d.name, COUNT(c.id), d.archived FROM decisions d "
      "LEFT JOIN candidates c ON c.decision_id = d.id GROUP BY d.id "
      "ORDER BY d.archived, d.created_at DESC, d.id");
  if (!stmt) return std::unexpected(std::move(stmt.error()));
  auto rows = query::rows(*stmt, [](sqlite::Statement& s) -> sqlite::Result<DecisionSummary> {
    auto id = s.text(0);
    if (!id) return std::unexpected(std::move(id.error()));
    auto name = s.text(1);
    if (!name) return std::unexpected(std::move(name.error()));
    auto count = s.int64(2);
    if (!count) return std::unexpected(std::move(count.error()));
    auto archived = s.int64(3);
    if (!archived) return std::unexpected(std::move(archived.error()));
    return DecisionSummary{std::move(*id), std::move(*name), *count, *archived != 0};
  });
  if (!rows) return std::unexpected(std::move(rows.error()));
  return std::move(*rows);
}

Result<DecisionMeta> Store::decision_meta(std::string_view decision) {
  auto stmt = query::bound(conn_,
                           "SELECT d.name, w.name FROM decisions d JOIN workspaces w "
                           "ON w.id = d.workspace_id WHERE d.id = ?1",
                           decision);
  if (!stmt) return std::unexpected(std::move(stmt.error()));
  auto row = query::first(*stmt, [](sqlite::Statement& s) -> sqlite::Result<DecisionMeta> {
    auto name = s.text(0);
    if (!name) return std::unexpected(std::move(name.error()));
    auto workspace = s.text(1);
    if (!workspace) return std::unexpected(std::move(workspace.error()));
    return DecisionMeta{std::move(*name), std::move(*workspace)};
  });
  if (!row) return std::unexpected(std::move(row.error()));
  if (!*row) return std::unexpected(no_decision(decision));
  return std::move(**row);
}

Result<kernel::RankingGoal> Store::decision_goal(std::string_view decision) {
  auto text = required_column(conn_, "SELECT goal FROM decisions WHERE id = ?1", decision);
  if (!text) return std::unexpected(std::move(text.error()));
  // No default goal and no repair: a goal that does not read is reported.
  auto goal = kernel::parse_ranking_goal(*text);
  if (!goal) return std::unexpected(StoreError(goal.error()));
  return *goal;
}

Result<std::vector<Pairing>> Store::decision_pairing(std::string_view decision) {
  auto text = required_column(conn_, "SELECT pairing FROM decisions WHERE id = ?1", decision);
  if (!text) return std::unexpected(std::move(text.error()));
  auto rules = support::json::read_text(*text, [](const support::json::Value& v) {
    return model::read_list(v, model::read_token<Pairing>);
  });
  if (!rules) return std::vector<Pairing>();
  return std::move(*rules);
}

Result<bool> Store::decision_archived(std::string_view decision) {
  auto stmt = query::bound(conn_, "SELECT archived FROM decisions WHERE id = ?1", decision);
  if (!stmt) return std::unexpected(std::move(stmt.error()));
  auto archived = query::first(*stmt, [](sqlite::Statement& s) { return s.int64(0); });
  if (!archived) return std::unexpected(std::move(archived.error()));
  return archived->value_or(0) != 0;
}

Result<std::vector<std::string>> Store::decision_card_keys(std::string_view decision) {
  return lenient_names(conn_, "SELECT card_keys FROM decisions WHERE id = ?1", decision);
}

Result<std::vector<std::string>> Store::decision_dimensions(std::string_view decision) {
  return lenient_names(conn_, "SELECT dimensions FROM decisions WHERE id = ?1", decision);
}

Result<Criterion> Store::decision_criterion(std::string_view decision) {
  auto stmt = query::bound(
      conn_, "SELECT criterion, criterion_version FROM decisions WHERE id = ?1", decision);
  if (!stmt) return std::unexpected(std::move(stmt.error()));
  auto row = query::first(*stmt, [](sqlite::Statement& s) -> sqlite::Result<Criterion> {
    auto text = s.optional_text(0);
    if (!text) return std::unexpected(std::move(text.error()));
    auto version = s.int64(1);
    if (!version) return std::unexpected(std::move(version.error()));
    return Criterion{std::move(*text), static_cast<std::uint32_t>(*version)};
  });
  if (!row) return std::unexpected(std::move(row.error()));
  if (!*row) return std::unexpected(no_decision(decision));
  return std::move(**row);
}

Result<std::optional<std::string>> Store::decision_composition(std::string_view decision) {
  return decision_column(conn_, "SELECT composition FROM decisions WHERE id = ?1", decision, true);
}

Result<model::Requirements> Store::decision_requirements(std::string_view decision) {
  // An unknown decision is NotFound, not an empty list.
  if (auto meta = decision_meta(decision); !meta) return std::unexpected(std::move(meta.error()));
  auto stmt = query::bound(
      conn_, "SELECT requirements FROM decision_requirements WHERE decision_id = ?1", decision);
  if (!stmt) return std::unexpected(std::move(stmt.error()));
  auto text = query::first(*stmt, [](sqlite::Statement& s) { return s.text(0); });
  if (!text) return std::unexpected(std::move(text.error()));
  if (!*text) return model::Requirements();
  auto list = model::parse_requirements(**text);
  if (!list) return std::unexpected(StoreError(list.error()));
  return std::move(*list);
}

Result<void> Store::delete_archived_decision(std::string_view decision) {
  auto archived = decision_archived(decision);
  if (!archived) return std::unexpected(std::move(archived.error()));
  if (!*archived) return std::unexpected(StoreError::refused(std::string(kOnlyArchivedDeletable)));
  // The cascades take everything of the decision in this one statement; the append-only
  // triggers let its history go because the decision row is gone by then.
  auto deleted = conn_.execute("DELETE FROM decisions WHERE id = ?1 AND archived = 1", decision);
  if (!deleted) return std::unexpected(std::move(deleted.error()));
  if (*deleted == 0) return std::unexpected(no_decision(decision));
  return {};
}

}  // namespace parimonde::store
