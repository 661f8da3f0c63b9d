#include "store/sqlite.hpp"

#include <sqlite3.h>

#include <deque>
#include <functional>
#include <string>
#include <unordered_map>
#include <vector>

#include <fmt/format.h>

namespace parimonde::store::sqlite {

namespace {

Error error_of(sqlite3* db, int rc) {
  Error e;
  e.code = rc & 0xFF;
  e.extended_code = db ? sqlite3_extended_errcode(db) : rc;
  // The connection's error state may belong to another call when rc came from elsewhere
  // (e.g. sqlite3_bind_* reports through its return value and the connection alike).
  if (db && (e.extended_code & 0xFF) == e.code) {
    e.message = sqlite3_errmsg(db);
  } else {
    e.extended_code = rc;
    e.message = sqlite3_errstr(rc);
  }
  return e;
}

const char* storage_class(int type) {
  switch (type) {
    case SQLITE_INTEGER:
      return "integer";
    case SQLITE_FLOAT:
      return "real";
    case SQLITE_TEXT:
      return "text";
    case SQLITE_BLOB:
      return "blob";
    default:
      return "null";
  }
}

}  // namespace

// Statements dropped by their users, by SQL text. Bounded: past kMostTexts texts a new
// one is not kept.
struct StatementCache {
  static constexpr std::size_t kMostTexts = 256;

  struct Hash {
    using is_transparent = void;
    std::size_t operator()(std::string_view s) const { return std::hash<std::string_view>{}(s); }
  };
  std::unordered_map<std::string, std::vector<sqlite3_stmt*>, Hash, std::equal_to<>> idle;

  // A kept statement of exactly this text, or null.
  sqlite3_stmt* take(std::string_view sql) {
    const auto it = idle.find(sql);
    if (it == idle.end() || it->second.empty()) return nullptr;
    sqlite3_stmt* stmt = it->second.back();
    it->second.pop_back();
    return stmt;
  }
  // Keeps `stmt` (already reset and unbound); false when there is no room for its text.
  bool keep(sqlite3_stmt* stmt) {
    const std::string_view sql = sqlite3_sql(stmt);
    auto it = idle.find(sql);
    if (it == idle.end()) {
      if (idle.size() >= kMostTexts) return false;
      it = idle.emplace(std::string(sql), std::vector<sqlite3_stmt*>()).first;
    }
    it->second.push_back(stmt);
    return true;
  }
  ~StatementCache() {
    for (auto& [sql, stmts] : idle)
      for (sqlite3_stmt* stmt : stmts) sqlite3_finalize(stmt);
  }
};

std::string Error::describe() const {
  if (!message.empty()) return message;
  return sqlite3_errstr(extended_code ? extended_code : code);
}

std::string Error::debug() const {
  return fmt::format("Error {{ code: {}, extended_code: {}, message: \"{}\" }}", code,
                     extended_code, message);
}

Error layer_error(std::string message) { return Error{0, 0, std::move(message)}; }

// --- Connection ----------------------------------------------------------------------

Result<Connection> Connection::open(const std::string& path, int flags) {
  sqlite3* db = nullptr;
  const int rc = sqlite3_open_v2(path.c_str(), &db, flags, nullptr);
  if (rc != SQLITE_OK) {
    Error e;
    e.code = rc & 0xFF;
    e.extended_code = db ? sqlite3_extended_errcode(db) : rc;
    const char* msg = db ? sqlite3_errmsg(db) : nullptr;
    e.message = msg && *msg ? fmt::format("{}: {}", msg, path) : path;
    sqlite3_close(db);
    return std::unexpected(std::move(e));
  }
  return Connection(db);
}

struct SideReaders {
  std::deque<Connection> open;
};

Connection::Connection(sqlite3* db) : db_(db), cache_(std::make_shared<StatementCache>()) {}

Connection::Connection(Connection&& other) noexcept
    : db_(std::exchange(other.db_, nullptr)),
      cache_(std::move(other.cache_)),
      readers_(std::move(other.readers_)),
      kept_(std::move(other.kept_)) {}

Connection& Connection::operator=(Connection&& other) noexcept {
  if (this != &other) {
    close();
    db_ = std::exchange(other.db_, nullptr);
    cache_ = std::move(other.cache_);
    readers_ = std::move(other.readers_);
    kept_ = std::move(other.kept_);
  }
  return *this;
}

Connection::~Connection() { close(); }

void Connection::close() {
  // The readers first, so that the owner is the last connection and makes the checkpoint.
  readers_.reset();
  cache_.reset();  // the kept statements first: SQLite closes no connection that has any
  if (db_) sqlite3_close(db_);
  db_ = nullptr;
  kept_.clear();  // after the handle, whose hooks may point into them
}

Result<void> Connection::busy_timeout(int milliseconds) {
  const int rc = sqlite3_busy_timeout(db_, milliseconds);
  if (rc != SQLITE_OK) return std::unexpected(error_of(db_, rc));
  return {};
}

Result<void> Connection::exec_batch(const std::string& sql) {
  char* msg = nullptr;
  const int rc = sqlite3_exec(db_, sql.c_str(), nullptr, nullptr, &msg);
  if (rc != SQLITE_OK) {
    Error e;
    e.code = rc & 0xFF;
    e.extended_code = sqlite3_extended_errcode(db_);
    e.message = msg ? msg : sqlite3_errstr(rc);
    sqlite3_free(msg);
    return std::unexpected(std::move(e));
  }
  return {};
}

Result<Statement> Connection::prepare(std::string_view sql) {
  // A kept statement was prepared from this very text, which then passed the checks below.
  if (sqlite3_stmt* kept = cache_ ? cache_->take(sql) : nullptr)
    return Statement(kept, db_, cache_);
  sqlite3_stmt* stmt = nullptr;
  const char* tail = nullptr;
  const int rc = sqlite3_prepare_v2(db_, sql.data(), static_cast<int>(sql.size()), &stmt, &tail);
  if (rc != SQLITE_OK) return std::unexpected(error_of(db_, rc));
  if (stmt == nullptr) return std::unexpected(layer_error("no statement in the SQL text"));
  // Only a statement whose text is exactly `sql` may be handed out again for `sql`.
  const bool whole = std::string_view(sqlite3_sql(stmt)) == sql;
  Statement out(stmt, db_,
                whole ? std::weak_ptr<StatementCache>(cache_) : std::weak_ptr<StatementCache>());
  // What follows may only be white space, semicolons and comments: SQLite prepares no
  // statement from such a rest.
  const char* end = sql.data() + sql.size();
  while (tail && tail < end) {
    sqlite3_stmt* next = nullptr;
    const char* after = nullptr;
    const int more = sqlite3_prepare_v2(db_, tail, static_cast<int>(end - tail), &next, &after);
    sqlite3_finalize(next);
    if (more != SQLITE_OK || next != nullptr)
      return std::unexpected(layer_error("more than one statement in the SQL text"));
    if (after == tail) break;
    tail = after;
  }
  return out;
}

std::int64_t Connection::changes() const { return sqlite3_changes64(db_); }
std::int64_t Connection::total_changes() const { return sqlite3_total_changes64(db_); }
std::int64_t Connection::last_insert_rowid() const { return sqlite3_last_insert_rowid(db_); }
bool Connection::in_transaction() const { return sqlite3_get_autocommit(db_) == 0; }

bool Connection::read_only() const { return sqlite3_db_readonly(db_, "main") == 1; }

Error Connection::last_error() const { return error_of(db_, sqlite3_errcode(db_)); }

// --- Snapshot ------------------------------------------------------------------------

namespace {
// Read-only, URI names, no per-connection mutex, extended result codes.
constexpr int kReaderOpenFlags = 0x00000001 | 0x00000040 | 0x00008000 | 0x02000000;
}  // namespace

Snapshot Snapshot::take(Connection& owner, std::size_t most) {
  // The owner's own uncommitted rows are not the file's, and a read it holds open (a
  // statement stepped and not finished) may be of an older state than the file's.
  if (most == 0 || !owner.db_ || sqlite3_txn_state(owner.db_, "main") != SQLITE_TXN_NONE)
    return {};
  const char* file = sqlite3_db_filename(owner.db_, "main");
  if (!file || !*file) return {};
  // Outside WAL a reader's shared lock would hold off the next writer's commit.
  {
    sqlite3_stmt* mode = nullptr;
    bool wal = false;
    if (sqlite3_prepare_v2(owner.db_, "PRAGMA journal_mode", -1, &mode, nullptr) == SQLITE_OK &&
        sqlite3_step(mode) == SQLITE_ROW) {
      const auto* text = reinterpret_cast<const char*>(sqlite3_column_text(mode, 0));
      wal = text != nullptr && sqlite3_stricmp(text, "wal") == 0;
    }
    sqlite3_finalize(mode);
    if (!wal) return {};
  }
  const auto before = owner.query_int64("PRAGMA data_version");
  if (!before) return {};
  if (!owner.readers_) owner.readers_ = std::make_unique<SideReaders>();
  std::deque<Connection>& open = owner.readers_->open;
  Snapshot taken(owner.readers_.get(), 0);
  for (; taken.size_ < most; ++taken.size_) {
    if (open.size() == taken.size_) {
      auto opened = Connection::open(file, kReaderOpenFlags);
      if (!opened || !opened->busy_timeout(5000)) break;
      open.push_back(std::move(*opened));
    }
    Connection& reader = open[taken.size_];
    // The read transaction begins at the first read after BEGIN.
    if (!reader.exec_batch("BEGIN")) break;
    if (!reader.query_int64("PRAGMA data_version")) {
      (void)reader.exec_batch("ROLLBACK");
      break;
    }
  }
  const auto after = owner.query_int64("PRAGMA data_version");
  if (taken.size_ == 0 || !after || *after != *before) return {};  // ends what began
  return taken;
}

Snapshot::Snapshot(Snapshot&& other) noexcept
    : readers_(std::exchange(other.readers_, nullptr)), size_(std::exchange(other.size_, 0)) {}

Snapshot::~Snapshot() { end(); }

Connection& Snapshot::reader(std::size_t k) { return readers_->open[k]; }

void Snapshot::end() {
  if (size_ == 0) return;
  std::deque<Connection>& open = readers_->open;
  for (std::size_t k = size_; k-- > 0;) {
    Connection& reader = open[k];
    if (!reader.in_transaction() || reader.exec_batch("COMMIT")) continue;
    (void)reader.exec_batch("ROLLBACK");
    // A reader left in its read would hold the log from being checkpointed: closed instead.
    if (reader.in_transaction()) open.erase(open.begin() + static_cast<std::ptrdiff_t>(k));
  }
  size_ = 0;
}

// --- Statement -----------------------------------------------------------------------

Statement::Statement(sqlite3_stmt* stmt, sqlite3* db, std::weak_ptr<StatementCache> cache)
    : stmt_(stmt),
      db_(db),
      columns_(stmt ? sqlite3_column_count(stmt) : 0),
      cache_(std::move(cache)) {}

Statement::Statement(Statement&& other) noexcept
    : stmt_(std::exchange(other.stmt_, nullptr)),
      db_(other.db_),
      columns_(other.columns_),
      cache_(std::move(other.cache_)),
      borrow_(other.borrow_) {}

Statement& Statement::operator=(Statement&& other) noexcept {
  if (this != &other) {
    release();
    stmt_ = std::exchange(other.stmt_, nullptr);
    db_ = other.db_;
    columns_ = other.columns_;
    cache_ = std::move(other.cache_);
    borrow_ = other.borrow_;
  }
  return *this;
}

Statement::~Statement() { release(); }

void Statement::release() {
  if (!stmt_) return;
  sqlite3_stmt* stmt = std::exchange(stmt_, nullptr);
  // Reset ends its read (and any error it met stays reported where it was); the next
  // user binds afresh.
  sqlite3_reset(stmt);
  sqlite3_clear_bindings(stmt);
  if (const auto cache = cache_.lock(); cache && cache->keep(stmt)) return;
  sqlite3_finalize(stmt);
}

Error Statement::error() const { return error_of(db_, sqlite3_errcode(db_)); }

Result<void> Statement::bind(int index, std::int64_t value) {
  const int rc = sqlite3_bind_int64(stmt_, index, value);
  if (rc != SQLITE_OK) return std::unexpected(error_of(db_, rc));
  return {};
}

Result<void> Statement::bind(int index, double value) {
  const int rc = sqlite3_bind_double(stmt_, index, value);
  if (rc != SQLITE_OK) return std::unexpected(error_of(db_, rc));
  return {};
}

Result<void> Statement::bind(int index, std::string_view value) {
  // An empty view may carry no pointer, which SQLite would store as NULL, not "".
  const char* bytes = value.data() ? value.data() : "";
  const int rc = sqlite3_bind_text64(stmt_, index, bytes, value.size(),
                                     borrow_ ? SQLITE_STATIC : SQLITE_TRANSIENT, SQLITE_UTF8);
  if (rc != SQLITE_OK) return std::unexpected(error_of(db_, rc));
  return {};
}

Result<void> Statement::bind(int index, std::nullopt_t) {
  const int rc = sqlite3_bind_null(stmt_, index);
  if (rc != SQLITE_OK) return std::unexpected(error_of(db_, rc));
  return {};
}

Result<bool> Statement::step() {
  const int rc = sqlite3_step(stmt_);
  columns_ = sqlite3_column_count(stmt_);
  if (rc == SQLITE_ROW) return true;
  if (rc == SQLITE_DONE) return false;
  // With sqlite3_prepare_v2 the step's own code is the error; the message is the
  // connection's (a constraint's or a trigger's text).
  Error e;
  e.code = rc & 0xFF;
  e.extended_code = sqlite3_extended_errcode(db_);
  e.message = sqlite3_errmsg(db_);
  sqlite3_reset(stmt_);
  return std::unexpected(std::move(e));
}

Result<void> Statement::run() {
  for (;;) {
    auto row = step();
    if (!row) return std::unexpected(std::move(row.error()));
    if (!*row) return {};
  }
}

void Statement::reset() { sqlite3_reset(stmt_); }

int Statement::column_count() const { return sqlite3_column_count(stmt_); }

bool Statement::is_null(int column) const {
  return sqlite3_column_type(stmt_, column) == SQLITE_NULL;
}

Error Statement::column_error(int column, std::string_view wanted) const {
  if (column < 0 || column >= sqlite3_column_count(stmt_))
    return layer_error(fmt::format("column index {} out of range", column));
  const char* name = sqlite3_column_name(stmt_, column);
  return layer_error(fmt::format("column {} ({}) holds {} where {} was required", column,
                                 name ? name : "?",
                                 storage_class(sqlite3_column_type(stmt_, column)), wanted));
}

// Each read asks SQLite for the column's value once and then reads it there. The value
// is unprotected, which only matters to a connection shared between threads at once,
// and a Connection never is.

sqlite3_value* Statement::value(int column) const {
  return in_range(column) ? sqlite3_column_value(stmt_, column) : nullptr;
}

Result<std::int64_t> Statement::int64(int column) const {
  sqlite3_value* v = value(column);
  if (!v || sqlite3_value_type(v) != SQLITE_INTEGER)
    return std::unexpected(column_error(column, "integer"));
  return sqlite3_value_int64(v);
}

Result<double> Statement::real(int column) const {
  sqlite3_value* v = value(column);
  const int type = v ? sqlite3_value_type(v) : SQLITE_NULL;
  if (type != SQLITE_FLOAT && type != SQLITE_INTEGER)
    return std::unexpected(column_error(column, "real"));
  return sqlite3_value_double(v);
}

Result<std::string_view> Statement::text_of(sqlite3_value* v) {
  const auto* p = reinterpret_cast<const char*>(sqlite3_value_text(v));
  const int n = sqlite3_value_bytes(v);
  if (p == nullptr) return std::unexpected(layer_error("out of memory reading a text column"));
  return std::string_view(p, static_cast<std::size_t>(n));
}

Result<std::string_view> Statement::text_view(int column) const {
  sqlite3_value* v = value(column);
  if (!v || sqlite3_value_type(v) != SQLITE_TEXT)
    return std::unexpected(column_error(column, "text"));
  return text_of(v);
}

Result<std::string> Statement::text(int column) const {
  auto v = text_view(column);
  if (!v) return std::unexpected(std::move(v.error()));
  return std::string(*v);
}

Result<std::optional<std::int64_t>> Statement::optional_int64(int column) const {
  sqlite3_value* v = value(column);
  const int type = v ? sqlite3_value_type(v) : SQLITE_TEXT;
  if (type == SQLITE_NULL) return std::optional<std::int64_t>();
  if (type != SQLITE_INTEGER) return std::unexpected(column_error(column, "integer"));
  return std::optional<std::int64_t>(sqlite3_value_int64(v));
}

Result<std::optional<double>> Statement::optional_real(int column) const {
  sqlite3_value* v = value(column);
  const int type = v ? sqlite3_value_type(v) : SQLITE_TEXT;
  if (type == SQLITE_NULL) return std::optional<double>();
  if (type != SQLITE_FLOAT && type != SQLITE_INTEGER)
    return std::unexpected(column_error(column, "real"));
  return std::optional<double>(sqlite3_value_double(v));
}

Result<std::optional<std::string>> Statement::optional_text(int column) const {
  auto v = optional_text_view(column);
  if (!v) return std::unexpected(std::move(v.error()));
  if (!*v) return std::optional<std::string>();
  return std::optional<std::string>(std::string(**v));
}

Result<std::optional<std::string_view>> Statement::optional_text_view(int column) const {
  sqlite3_value* v = value(column);
  const int type = v ? sqlite3_value_type(v) : SQLITE_INTEGER;
  if (type == SQLITE_NULL) return std::optional<std::string_view>();
  if (type != SQLITE_TEXT) return std::unexpected(column_error(column, "text"));
  auto text = text_of(v);
  if (!text) return std::unexpected(std::move(text.error()));
  return std::optional<std::string_view>(*text);
}

// --- Transaction ---------------------------------------------------------------------

Result<Transaction> Transaction::begin(Connection& connection, Begin how) {
  if (auto ok =
          connection.exec_batch(how == Begin::Immediate ? "BEGIN IMMEDIATE" : "BEGIN DEFERRED");
      !ok)
    return std::unexpected(std::move(ok.error()));
  return Transaction(&connection);
}

Transaction::Transaction(Transaction&& other) noexcept
    : connection_(std::exchange(other.connection_, nullptr)) {}

Transaction::~Transaction() { rollback(); }

Result<void> Transaction::commit() {
  if (connection_ == nullptr) return std::unexpected(layer_error("transaction already finished"));
  if (auto ok = connection_->exec_batch("COMMIT"); !ok) return ok;
  connection_ = nullptr;
  return {};
}

void Transaction::rollback() {
  if (connection_ == nullptr) return;
  // A failed statement may already have ended the transaction (SQLite rolls back on some
  // errors, e.g. SQLITE_FULL); ROLLBACK without one would only fail.
  if (connection_->in_transaction()) (void)connection_->exec_batch("ROLLBACK");
  connection_ = nullptr;
}

}  // namespace parimonde::store::sqlite
