// Reads and writes of a decision's settings, the decision list, and the permanent
// deletion of an archived decision.
#include "store/decisions.hpp"

#include <fmt/format.h>

#include "store/query.hpp"
#include "store/tokens.hpp"
#include "support/json_write.hpp"
#include "support/utf8.hpp"

namespace parimonde::store {

namespace {

// The decisions with a text that holds the pattern ?1, each text folded as the query was,
// as rows in the list's order. The pattern is only ever bound, never part of the text of
// the statement.
// A plain search for the text, not a LIKE pattern: nothing in the query is a wildcard, and
// a pattern has a length limit that a query does not. The query is only ever bound.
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

StoreError no_decision(std::string_view decision) {
  return StoreError::not_found(fmt::format("decision {}", support::shortened(decision)));
}

// The one row of the decision read by `read`, ?1 the decision and ?2... `more`; NotFound
// without a row.
template <class Read, class... More>
Result<query::Row<Read>> decision_row(sqlite::Connection& conn, std::string_view sql,
                                      std::string_view decision, Read&& read, const More&... more) {
  auto stmt = TRY(query::bound(conn, sql, decision, more...));
  auto row = TRY(query::first(stmt, read));
  if (!row) return std::unexpected(no_decision(decision));
  return std::move(*row);
}

Result<std::string> required_column(sqlite::Connection& conn, std::string_view sql,
                                    std::string_view decision) {
  return decision_row(conn, sql, decision, [](sqlite::Statement& s) { return s.text(0); });
}

// A stored list of names; a text that does not read as one reads as no names at all.
Result<std::vector<std::string>> lenient_names(sqlite::Connection& conn, std::string_view sql,
                                               std::string_view decision) {
  const std::string text = TRY(required_column(conn, sql, decision));
  return support::json::read_text(text, support::json::as_string_list)
      .value_or(std::vector<std::string>());
}

sqlite::Result<Criterion> read_criterion(sqlite::Statement& s) {
  return Criterion{TRY(s.optional_text(0)), static_cast<std::uint32_t>(TRY(s.int64(1)))};
}

// One statement that writes the decision's row, ?1 the decision and ?2 the value.
template <class Value>
Result<void> write_row(sqlite::Connection& conn, std::string_view sql, std::string_view decision,
                       const Value& value) {
  if (TRY(conn.execute(sql, decision, value)) == 0) return std::unexpected(no_decision(decision));
  return {};
}

std::string names_text(const std::vector<std::string>& names) {
  support::json::Writer w;
  w.begin_array();
  for (const auto& name : names) w.string(name);
  w.end_array();
  return w.take();
}

}  // namespace

Result<std::vector<DecisionSummary>> Decisions::list_decisions() {
  auto stmt =
      TRY(conn_.prepare("SELECT d.id, d.name, COUNT(c.id), d.archived FROM decisions d "
                        "LEFT JOIN candidates c ON c.decision_id = d.id GROUP BY d.id "
                        "ORDER BY d.archived, d.created_at DESC, d.id"));
  return query::rows(stmt, [](sqlite::Statement& s) -> sqlite::Result<DecisionSummary> {
    return DecisionSummary{TRY(s.text(0)), TRY(s.text(1)), TRY(s.int64(2)), TRY(s.int64(3)) != 0};
  });
}

Result<std::vector<DecisionSummary>> Decisions::search_decisions(std::string_view folded) {
  auto stmt = TRY(query::bound(conn_, kSearch, folded));
  return query::rows(stmt, [](sqlite::Statement& s) -> sqlite::Result<DecisionSummary> {
    return DecisionSummary{TRY(s.text(0)), TRY(s.text(1)), TRY(s.int64(2)), TRY(s.int64(3)) != 0};
  });
}

Result<void> Decisions::create_decision(std::string_view id, std::string_view workspace,
                                        std::string_view name, const kernel::RankingGoal& goal) {
  TRY(conn_.execute(
      "INSERT INTO decisions (id, workspace_id, name, goal, created_at) "
      "VALUES (?1, ?2, ?3, ?4, ?5)",
      id, workspace, name, kernel::json_text(goal), now_millis()));
  return {};
}

Result<DecisionMeta> Decisions::decision_meta(std::string_view decision) {
  return decision_row(conn_,
                      "SELECT d.name, w.name FROM decisions d JOIN workspaces w "
                      "ON w.id = d.workspace_id WHERE d.id = ?1",
                      decision, [](sqlite::Statement& s) -> sqlite::Result<DecisionMeta> {
                        return DecisionMeta{TRY(s.text(0)), TRY(s.text(1))};
                      });
}

Result<kernel::RankingGoal> Decisions::decision_goal(std::string_view decision) {
  const std::string text =
      TRY(required_column(conn_, "SELECT goal FROM decisions WHERE id = ?1", decision));
  // No default goal and no repair: a goal that does not read is reported.
  return TRY(kernel::parse_ranking_goal(text));
}

Result<std::vector<Pairing>> Decisions::decision_pairing(std::string_view decision) {
  const std::string text =
      TRY(required_column(conn_, "SELECT pairing FROM decisions WHERE id = ?1", decision));
  return support::json::read_text(text, model::read_pairing_list).value_or(model::PairingList());
}

Result<bool> Decisions::decision_archived(std::string_view decision) {
  auto stmt = TRY(query::bound(conn_, "SELECT archived FROM decisions WHERE id = ?1", decision));
  return TRY(query::first(stmt, [](sqlite::Statement& s) { return s.int64(0); })).value_or(0) != 0;
}

Result<std::vector<std::string>> Decisions::decision_card_keys(std::string_view decision) {
  return lenient_names(conn_, "SELECT card_keys FROM decisions WHERE id = ?1", decision);
}

Result<std::vector<std::string>> Decisions::decision_dimensions(std::string_view decision) {
  return lenient_names(conn_, "SELECT dimensions FROM decisions WHERE id = ?1", decision);
}

Result<Criterion> Decisions::decision_criterion(std::string_view decision) {
  return decision_row(conn_, "SELECT criterion, criterion_version FROM decisions WHERE id = ?1",
                      decision, read_criterion);
}

Result<std::optional<std::string>> Decisions::decision_composition(std::string_view decision) {
  return decision_row(conn_, "SELECT composition FROM decisions WHERE id = ?1", decision,
                      [](sqlite::Statement& s) { return s.optional_text(0); });
}

Result<model::Requirements> Decisions::decision_requirements(std::string_view decision) {
  // An unknown decision is NotFound, not an empty list.
  TRY(decision_meta(decision));
  auto stmt = TRY(query::bound(
      conn_, "SELECT requirements FROM decision_requirements WHERE decision_id = ?1", decision));
  const auto text = TRY(query::first(stmt, [](sqlite::Statement& s) { return s.text(0); }));
  if (!text) return model::Requirements();
  return TRY(model::parse_requirements(*text));
}

Result<void> Decisions::set_card_keys(std::string_view decision,
                                      const std::vector<std::string>& keys) {
  return write_row(conn_, "UPDATE decisions SET card_keys = ?2 WHERE id = ?1", decision,
                   names_text(keys));
}

Result<void> Decisions::set_dimensions(std::string_view decision,
                                       const std::vector<std::string>& names) {
  return write_row(conn_, "UPDATE decisions SET dimensions = ?2 WHERE id = ?1", decision,
                   names_text(names));
}

Result<void> Decisions::set_goal(std::string_view decision, const kernel::RankingGoal& goal) {
  return write_row(conn_, "UPDATE decisions SET goal = ?2 WHERE id = ?1", decision,
                   kernel::json_text(goal));
}

Result<void> Decisions::set_pairing(std::string_view decision, const model::PairingList& rules) {
  return write_row(conn_, "UPDATE decisions SET pairing = ?2 WHERE id = ?1", decision,
                   support::json::text_of(rules));
}

Result<void> Decisions::set_composition(std::string_view decision,
                                        std::optional<std::string_view> policy) {
  return write_row(conn_, "UPDATE decisions SET composition = ?2 WHERE id = ?1", decision, policy);
}

Result<void> Decisions::set_archived(std::string_view decision, bool archived) {
  return write_row(conn_, "UPDATE decisions SET archived = ?2 WHERE id = ?1", decision, archived);
}

Result<void> Decisions::rename_decision(std::string_view decision, std::string_view name) {
  return write_row(conn_, "UPDATE decisions SET name = ?2 WHERE id = ?1", decision, name);
}

Result<Criterion> Decisions::set_criterion(std::string_view decision,
                                           std::optional<std::string_view> text) {
  // The version is raised in the same statement, against the wording it replaces.
  return decision_row(
      conn_,
      "UPDATE decisions SET criterion_version = criterion_version + (criterion IS NOT ?2), "
      "criterion = ?2 WHERE id = ?1 RETURNING criterion, criterion_version",
      decision, read_criterion, text);
}

Result<void> Decisions::set_requirements(std::string_view decision,
                                         const model::Requirements& list) {
  TRY(decision_meta(decision));
  TRY(
      conn_.execute("INSERT INTO decision_requirements (decision_id, requirements) VALUES (?1, ?2) "
                    "ON CONFLICT(decision_id) DO UPDATE SET requirements = excluded.requirements",
                    decision, model::json_text(list)));
  return {};
}

Result<void> Decisions::delete_archived_decision(std::string_view decision) {
  if (!TRY(decision_archived(decision)))
    return std::unexpected(StoreError::refused(std::string(kOnlyArchivedDeletable)));
  // The cascades take everything of the decision in this one statement; the append-only
  // triggers let its history go because the decision row is gone by then.
  const std::int64_t deleted =
      TRY(conn_.execute("DELETE FROM decisions WHERE id = ?1 AND archived = 1", decision));
  if (deleted == 0) return std::unexpected(no_decision(decision));
  return {};
}

}  // namespace parimonde::store
