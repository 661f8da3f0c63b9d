// The command log's rows: appending, finding what to undo or redo, changing a row's state
// and its inverse. The texts are opaque here.
#include "store/query.hpp"
#include "store/store.hpp"
#include "store/tokens.hpp"

namespace parimonde::store {

namespace {

sqlite::Result<LoggedText> read_logged(sqlite::Statement& s) {
  auto seq = s.int64(0);
  if (!seq) return std::unexpected(std::move(seq.error()));
  auto text = s.text(1);
  if (!text) return std::unexpected(std::move(text.error()));
  return LoggedText{*seq, std::move(*text)};
}

Result<std::optional<LoggedText>> first_logged(sqlite::Connection& conn, std::string_view sql,
                                               std::string_view decision) {
  auto stmt = query::bound(conn, sql, decision);
  if (!stmt) return std::unexpected(std::move(stmt.error()));
  auto row = query::first(*stmt, read_logged);
  if (!row) return std::unexpected(std::move(row.error()));
  return std::move(*row);
}

// One optional text column of the row with this seq; none when there is no row.
Result<std::optional<std::string>> column_of(sqlite::Connection& conn, std::string_view sql,
                                             std::int64_t seq) {
  auto stmt = query::bound(conn, sql, seq);
  if (!stmt) return std::unexpected(std::move(stmt.error()));
  auto row = query::first(*stmt, [](sqlite::Statement& s) { return s.optional_text(0); });
  if (!row) return std::unexpected(std::move(row.error()));
  if (!*row) return std::optional<std::string>();
  return std::move(**row);
}

Result<void> done(sqlite::Result<std::int64_t> changed) {
  if (!changed) return std::unexpected(std::move(changed.error()));
  return {};
}

}  // namespace

Result<std::int64_t> Store::append_command(std::string_view decision, std::string_view command,
                                           std::optional<std::string_view> inverse) {
  // A new command ends the decision's redo history.
  auto discarded = conn_.execute(
      "UPDATE command_log SET state = 'discarded' WHERE decision_id = ?1 AND state = 'undone'",
      decision);
  if (!discarded) return std::unexpected(std::move(discarded.error()));
  return append_note(decision, command, inverse);
}

Result<std::int64_t> Store::append_note(std::string_view decision, std::string_view command,
                                        std::optional<std::string_view> inverse) {
  auto inserted = conn_.execute(
      "INSERT INTO command_log (decision_id, command_json, inverse_json, state, executed_at) "
      "VALUES (?1, ?2, ?3, 'applied', ?4)",
      decision, command, inverse, now_millis());
  if (!inserted) return std::unexpected(std::move(inserted.error()));
  return conn_.last_insert_rowid();
}

Result<std::vector<CommandRow>> Store::command_history(std::string_view decision) {
  auto stmt = query::bound(conn_,
                           "SELECT seq, command_json, state, executed_at FROM command_log "
                           "WHERE decision_id = ?1 ORDER BY seq",
                           decision);
  if (!stmt) return std::unexpected(std::move(stmt.error()));
  auto rows = query::rows(*stmt, [](sqlite::Statement& s) -> sqlite::Result<CommandRow> {
    auto seq = s.int64(0);
    if (!seq) return std::unexpected(std::move(seq.error()));
    auto command = s.text(1);
    if (!command) return std::unexpected(std::move(command.error()));
    auto state = s.text(2);
    if (!state) return std::unexpected(std::move(state.error()));
    auto at = s.int64(3);
    if (!at) return std::unexpected(std::move(at.error()));
    return CommandRow{*seq, std::move(*command), std::move(*state), *at};
  });
  if (!rows) return std::unexpected(std::move(rows.error()));
  return std::move(*rows);
}

Result<std::optional<LoggedText>> Store::undoable(std::string_view decision) {
  return first_logged(conn_,
                      "SELECT seq, inverse_json FROM command_log WHERE decision_id = ?1 AND "
                      "state = 'applied' AND inverse_json IS NOT NULL ORDER BY seq DESC LIMIT 1",
                      decision);
}

Result<std::optional<LoggedText>> Store::redoable(std::string_view decision) {
  // Undo walks down from the newest row, so the oldest undone row was undone last.
  return first_logged(conn_,
                      "SELECT seq, command_json FROM command_log WHERE decision_id = ?1 AND "
                      "state = 'undone' ORDER BY seq ASC LIMIT 1",
                      decision);
}

Result<void> Store::set_command_state(std::int64_t seq, std::string_view state) {
  return done(conn_.execute("UPDATE command_log SET state = ?2 WHERE seq = ?1", seq, state));
}

Result<std::vector<LoggedText>> Store::undoable_all(std::string_view decision) {
  auto stmt = query::bound(conn_,
                           "SELECT seq, inverse_json FROM command_log WHERE decision_id = ?1 AND "
                           "state = 'applied' AND inverse_json IS NOT NULL ORDER BY seq DESC",
                           decision);
  if (!stmt) return std::unexpected(std::move(stmt.error()));
  auto rows = query::rows(*stmt, read_logged);
  if (!rows) return std::unexpected(std::move(rows.error()));
  return std::move(*rows);
}

Result<std::optional<std::string>> Store::logged_command(std::int64_t seq) {
  return column_of(conn_, "SELECT command_json FROM command_log WHERE seq = ?1", seq);
}

Result<std::optional<std::string>> Store::logged_inverse(std::int64_t seq) {
  return column_of(conn_, "SELECT inverse_json FROM command_log WHERE seq = ?1", seq);
}

Result<void> Store::set_inverse(std::int64_t seq, std::string_view inverse) {
  return done(
      conn_.execute("UPDATE command_log SET inverse_json = ?2 WHERE seq = ?1", seq, inverse));
}

Result<void> Store::forfeit_inverse(std::int64_t seq) {
  return done(conn_.execute("UPDATE command_log SET inverse_json = NULL WHERE seq = ?1", seq));
}

}  // namespace parimonde::store
