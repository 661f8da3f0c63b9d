// The command log's rows: appending, finding what to undo or redo, changing a row's state
// and its inverse. The texts are opaque here.
#include "store/command_log.hpp"

#include <functional>
#include <string>
#include <unordered_set>

#include "store/query.hpp"
#include "store/row_watch.hpp"
#include "store/tokens.hpp"
#include "support/text_hash.hpp"

namespace parimonde::store {

namespace {

sqlite::Result<LoggedText> read_logged(sqlite::Statement& s) {
  return LoggedText{TRY(s.int64(0)), TRY(s.text(1))};
}

Result<std::optional<LoggedText>> first_logged(sqlite::Connection& conn, std::string_view sql,
                                               std::string_view decision) {
  auto stmt = TRY(query::bound(conn, sql, decision));
  return query::first(stmt, read_logged);
}

// One optional text column of the row with this seq; none when there is no row.
Result<std::optional<std::string>> column_of(sqlite::Connection& conn, std::string_view sql,
                                             std::int64_t seq) {
  auto stmt = TRY(query::bound(conn, sql, seq));
  auto row = TRY(query::first(stmt, [](sqlite::Statement& s) { return s.optional_text(0); }));
  if (!row) return std::optional<std::string>();
  return std::move(*row);
}

// The decisions whose redo history this connection has ended, and that no row has been
// written undone in since: appending to one need not look for undone rows, which reads
// the decision's whole log. A row written as anything but applied or discarded, a
// rollback or another connection's commit forgets them all.
class RedoEnded : public ConnectionMemory {
 public:
  Result<bool> contains(sqlite::Connection& conn, std::string_view decision) {
    if (TRY(must_forget(conn))) decisions_.clear();
    return decisions_.contains(decision);
  }
  void insert(std::string_view decision) { decisions_.emplace(decision); }

 private:
  static constexpr int kStateColumn = 4;

  void before_row(std::string_view table, const Change& change) override {
    if (table != "command_log" || change.op() == Op::Delete) return;
    const auto state = change.new_text(kStateColumn);
    if (state != kApplied && state != kDiscarded) decisions_.clear();
  }

  std::unordered_set<std::string, support::TextHash, std::equal_to<>> decisions_;
};

}  // namespace

Result<std::int64_t> CommandLog::append_command(std::string_view decision, std::string_view command,
                                                std::optional<std::string_view> inverse) {
  // A new command ends the decision's redo history.
  RedoEnded& ended = conn_.kept<RedoEnded>();
  if (!TRY(ended.contains(conn_, decision))) {
    TRY(conn_.execute(
        "UPDATE command_log SET state = 'discarded' WHERE decision_id = ?1 AND state = 'undone'",
        decision));
    ended.insert(decision);
  }
  return append_note(decision, command, inverse);
}

Result<std::int64_t> CommandLog::append_note(std::string_view decision, std::string_view command,
                                             std::optional<std::string_view> inverse) {
  TRY(conn_.execute(
      "INSERT INTO command_log (decision_id, command_json, inverse_json, state, executed_at) "
      "VALUES (?1, ?2, ?3, 'applied', ?4)",
      decision, command, inverse, now_millis()));
  return conn_.last_insert_rowid();
}

Result<std::vector<CommandRow>> CommandLog::command_history(std::string_view decision) {
  auto stmt = TRY(query::bound(conn_,
                               "SELECT seq, command_json, state, executed_at FROM command_log "
                               "WHERE decision_id = ?1 ORDER BY seq",
                               decision));
  return query::rows(stmt, [](sqlite::Statement& s) -> sqlite::Result<CommandRow> {
    return CommandRow{TRY(s.int64(0)), TRY(s.text(1)), TRY(s.text(2)), TRY(s.int64(3))};
  });
}

Result<std::optional<LoggedText>> CommandLog::undoable(std::string_view decision) {
  return first_logged(conn_,
                      "SELECT seq, inverse_json FROM command_log WHERE decision_id = ?1 AND "
                      "state = 'applied' AND inverse_json IS NOT NULL ORDER BY seq DESC LIMIT 1",
                      decision);
}

Result<std::optional<LoggedText>> CommandLog::redoable(std::string_view decision) {
  // Undo walks down from the newest row, so the oldest undone row was undone last.
  return first_logged(conn_,
                      "SELECT seq, command_json FROM command_log WHERE decision_id = ?1 AND "
                      "state = 'undone' ORDER BY seq ASC LIMIT 1",
                      decision);
}

Result<void> CommandLog::set_command_state(std::int64_t seq, std::string_view state) {
  TRY(conn_.execute("UPDATE command_log SET state = ?2 WHERE seq = ?1", seq, state));
  return {};
}

Result<std::vector<LoggedText>> CommandLog::undoable_all(std::string_view decision) {
  auto stmt = TRY(query::bound(conn_,
                               "SELECT seq, inverse_json FROM command_log WHERE decision_id = ?1 "
                               "AND state = 'applied' AND inverse_json IS NOT NULL ORDER BY seq "
                               "DESC",
                               decision));
  return query::rows(stmt, read_logged);
}

Result<std::optional<std::string>> CommandLog::logged_command(std::int64_t seq) {
  return column_of(conn_, "SELECT command_json FROM command_log WHERE seq = ?1", seq);
}

Result<std::optional<std::string>> CommandLog::logged_inverse(std::int64_t seq) {
  return column_of(conn_, "SELECT inverse_json FROM command_log WHERE seq = ?1", seq);
}

Result<void> CommandLog::set_inverse(std::int64_t seq, std::string_view inverse) {
  TRY(conn_.execute("UPDATE command_log SET inverse_json = ?2 WHERE seq = ?1", seq, inverse));
  return {};
}

Result<void> CommandLog::forfeit_inverse(std::int64_t seq) {
  TRY(conn_.execute("UPDATE command_log SET inverse_json = NULL WHERE seq = ?1", seq));
  return {};
}

}  // namespace parimonde::store
