// A thin RAII layer over SQLite's C API: one connection, prepared statements and a
// transaction that takes the write lock when it begins.
//
// Every failure is a value (`sqlite::Error`): an SQLite failure with its primary and
// extended result codes and the connection's message, or a failure of this layer itself
// (a required row missing, a column of the wrong type), which has code 0. Values from
// outside only ever reach SQL through the `bind` calls, never spliced into the text.
//
// A Connection is not thread-safe (it is opened without SQLite's mutex); its owner
// serialises every use. A Statement and a Transaction must not outlive the Connection
// they were made on. None of the three can be copied; all can be moved.
//
// A connection keeps the statements it prepared once they are dropped (reset, their
// bindings cleared) and hands one back to a later prepare of the same text, so a query run
// on every view is compiled once.
#pragma once

#include <cstddef>
#include <cstdint>
#include <expected>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <unordered_map>
#include <utility>

#include "support/result.hpp"
struct sqlite3;
struct sqlite3_stmt;
struct sqlite3_value;

namespace parimonde::store::sqlite {

struct Error {
  int code = 0;           // primary result code; 0 for a failure of this layer
  int extended_code = 0;  // extended result code; 0 for a failure of this layer
  std::string message;    // SQLite's message (a constraint's or trigger's text) or ours

  // The message, or SQLite's text for the result code when there is none.
  std::string describe() const;
  // "Error { code: 19, extended_code: 1811, message: \"...\" }"
  std::string debug() const;
  friend bool operator==(const Error&, const Error&) = default;
};

template <class T>
using Result = support::Result<T, Error>;

// A failure of this layer (code 0) with the given description.
Error layer_error(std::string message);

// SQLITE_OPEN_* flags used to open the workspace: read-write, create, URI names, no
// per-connection mutex (0x8046), and extended result codes.
inline constexpr int kWorkspaceOpenFlags =
    0x00000002 | 0x00000004 | 0x00000040 | 0x00008000 | 0x02000000;

class Statement;
struct StatementCache;
struct SideReaders;

class Connection {
 public:
  // Opens `path` with SQLITE_OPEN_* `flags`. A failure's message is SQLite's message,
  // ": " and the path (the path alone when SQLite gave none).
  static Result<Connection> open(const std::string& path, int flags = kWorkspaceOpenFlags);

  Connection(Connection&& other) noexcept;
  Connection& operator=(Connection&& other) noexcept;
  Connection(const Connection&) = delete;
  Connection& operator=(const Connection&) = delete;
  ~Connection();  // closes, finalising only the kept statements: every Statement must be gone

  Result<void> busy_timeout(int milliseconds);
  // Runs every statement of `sql` in order (sqlite3_exec); rows are discarded.
  Result<void> exec_batch(const std::string& sql);
  // Prepares one statement; text after it is refused so a batch is never half run.
  Result<Statement> prepare(std::string_view sql);
  // Prepares, binds `args` to ?1, ?2, ... and steps to the end; gives the rows changed.
  template <class... Args>
  Result<std::int64_t> execute(std::string_view sql, const Args&... args);
  // The first column of the first row as an integer; a missing row is a layer error.
  template <class... Args>
  Result<std::int64_t> query_int64(std::string_view sql, const Args&... args);

  std::int64_t changes() const;
  std::int64_t total_changes() const;
  std::int64_t last_insert_rowid() const;
  bool in_transaction() const;  // false while in autocommit mode
  // True when SQLite opened the main file read-only (a file the process may not write
  // opens so, silently, even when read-write was asked for).
  bool read_only() const;

  // The connection's current error as an Error (for calls made on the raw handle).
  Error last_error() const;
  sqlite3* handle() const { return db_; }

  // The one T that a layer above keeps with this connection, made by `T()` on first use and
  // dropped after the connection closes (the store's memory of what it read; it may hang
  // hooks on the handle, which the connection then must not take for itself).
  template <class T>
  T& kept();

 private:
  friend class Snapshot;
  explicit Connection(sqlite3* db);
  void close();
  sqlite3* db_ = nullptr;
  std::shared_ptr<StatementCache> cache_;
  std::unique_ptr<SideReaders> readers_;  // closed before db_, which is then the last
  std::unordered_map<const void*, std::shared_ptr<void>> kept_;  // by a tag of each type
};

template <class T>
T& Connection::kept() {
  static const char tag = 0;
  std::shared_ptr<void>& slot = kept_[&tag];
  if (!slot) slot = std::make_shared<T>();
  return *static_cast<T*>(slot.get());
}

class Statement {
 public:
  Statement(Statement&& other) noexcept;
  Statement& operator=(Statement&& other) noexcept;
  Statement(const Statement&) = delete;
  Statement& operator=(const Statement&) = delete;
  ~Statement();

  // Parameters count from 1 (?1). Text is copied by SQLite (SQLITE_TRANSIENT), unless
  // borrow_text was called first.
  Result<void> bind(int index, std::int64_t value);
  Result<void> bind(int index, int value) { return bind(index, std::int64_t{value}); }
  Result<void> bind(int index, double value);
  Result<void> bind(int index, bool value) { return bind(index, std::int64_t{value ? 1 : 0}); }
  Result<void> bind(int index, std::string_view value);
  Result<void> bind(int index, const std::string& value) {
    return bind(index, std::string_view(value));
  }
  Result<void> bind(int index, const char* value) { return bind(index, std::string_view(value)); }
  Result<void> bind(int index, std::nullopt_t);
  template <class T>
  Result<void> bind(int index, const std::optional<T>& value) {
    if (!value) return bind(index, std::nullopt);
    return bind(index, *value);
  }
  // Binds each argument in turn to ?1, ?2, ...
  template <class... Args>
  Result<void> bind_all(const Args&... args);
  // Text bound from now on is read where it lies instead of copied: only for a caller
  // whose texts outlive this statement (a large text is then not held twice).
  void borrow_text() { borrow_ = true; }

  // True when a row is ready, false when the statement has finished.
  Result<bool> step();
  // Steps to the end, discarding rows.
  Result<void> run();
  // Makes the statement ready to run again; bindings stay.
  void reset();

  int column_count() const;
  bool is_null(int column) const;
  // Checked reads of the current row, columns counting from 0. A NULL or a value of
  // another storage class is a layer error naming the column; a REAL also reads an
  // INTEGER. The optional forms read NULL as none.
  Result<std::int64_t> int64(int column) const;
  Result<double> real(int column) const;
  Result<std::string> text(int column) const;
  Result<std::optional<std::int64_t>> optional_int64(int column) const;
  Result<std::optional<double>> optional_real(int column) const;
  Result<std::optional<std::string>> optional_text(int column) const;
  // The same checks as text(), without a copy: the view is SQLite's own and lasts until
  // the statement steps, resets or is destroyed, or the column is read as another type.
  Result<std::string_view> text_view(int column) const;
  Result<std::optional<std::string_view>> optional_text_view(int column) const;

  sqlite3_stmt* handle() const { return stmt_; }

 private:
  friend class Connection;
  Statement(sqlite3_stmt* stmt, sqlite3* db, std::weak_ptr<StatementCache> cache);
  void release();  // back to the connection's cache, or finalised
  Error error() const;
  Error column_error(int column, std::string_view wanted) const;
  bool in_range(int column) const { return column >= 0 && column < columns_; }
  // The current row's value at the column; null when the column is out of range.
  sqlite3_value* value(int column) const;
  // The text of a value known to hold TEXT.
  static Result<std::string_view> text_of(sqlite3_value* v);
  sqlite3_stmt* stmt_ = nullptr;
  sqlite3* db_ = nullptr;
  // The column count, read again at each step (SQLite may prepare the statement afresh
  // there) so that reading a row's columns does not ask for it once per column.
  int columns_ = 0;
  std::weak_ptr<StatementCache> cache_;  // where it goes back to when dropped
  bool borrow_ = false;
};

// Read-only connections beside an owner, each in a read transaction over the very state of
// the file the owner reads, so that one long reading can be shared among threads. Taken
// only of a file in WAL, while the owner has no transaction or read open, and only when no
// other connection committed between the owner's two looks at the file's version on either
// side of the readers' beginnings: then every reader sees what the owner sees. Otherwise
// (and for a file in memory) it holds no reader, and the caller reads on the owner alone;
// a reader that will not open or begin leaves it the readers before it. The readers are opened at their first use and kept with the owner;
// each is for one thread at a time. Their transactions end with the snapshot, which must
// not outlive the owner. Move-only.
class Snapshot {
 public:
  static Snapshot take(Connection& owner, std::size_t most);

  Snapshot() = default;
  Snapshot(Snapshot&& other) noexcept;
  Snapshot& operator=(Snapshot&&) = delete;
  Snapshot(const Snapshot&) = delete;
  Snapshot& operator=(const Snapshot&) = delete;
  ~Snapshot();

  std::size_t size() const { return size_; }
  Connection& reader(std::size_t k);

 private:
  Snapshot(SideReaders* readers, std::size_t size) : readers_(readers), size_(size) {}
  void end();
  SideReaders* readers_ = nullptr;
  std::size_t size_ = 0;
};

// How a transaction begins: Immediate takes the write lock at once (waiting up to the busy
// timeout), Deferred at its first write.
enum class Begin { Immediate, Deferred };

// A transaction begun with "BEGIN IMMEDIATE" (or "BEGIN DEFERRED"). Rolled back on
// destruction unless committed.
class Transaction {
 public:
  static Result<Transaction> begin(Connection& connection, Begin how = Begin::Immediate);

  Transaction(Transaction&& other) noexcept;
  Transaction& operator=(Transaction&&) = delete;
  Transaction(const Transaction&) = delete;
  Transaction& operator=(const Transaction&) = delete;
  ~Transaction();

  // A failed COMMIT leaves the transaction to be rolled back by the destructor.
  Result<void> commit();
  // Rolls back now; a failure of the rollback is ignored.
  void rollback();

 private:
  explicit Transaction(Connection* connection) : connection_(connection) {}
  Connection* connection_ = nullptr;  // null once finished
};

template <class... Args>
Result<void> Statement::bind_all(const Args&... args) {
  int index = 0;
  Result<void> out;
  ((out = out ? bind(++index, args) : out), ...);
  return out;
}

template <class... Args>
Result<std::int64_t> Connection::execute(std::string_view sql, const Args&... args) {
  auto stmt = prepare(sql);
  if (!stmt) return std::unexpected(std::move(stmt.error()));
  stmt->borrow_text();  // the arguments outlive the statement, which ends here
  if (auto ok = stmt->bind_all(args...); !ok) return std::unexpected(std::move(ok.error()));
  if (auto ok = stmt->run(); !ok) return std::unexpected(std::move(ok.error()));
  return changes();
}

template <class... Args>
Result<std::int64_t> Connection::query_int64(std::string_view sql, const Args&... args) {
  auto stmt = prepare(sql);
  if (!stmt) return std::unexpected(std::move(stmt.error()));
  if (auto ok = stmt->bind_all(args...); !ok) return std::unexpected(std::move(ok.error()));
  auto row = stmt->step();
  if (!row) return std::unexpected(std::move(row.error()));
  if (!*row) return std::unexpected(layer_error("query returned no rows"));
  return stmt->int64(0);
}

}  // namespace parimonde::store::sqlite
