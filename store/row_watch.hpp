// Watching the rows a connection itself writes, for the memories kept on it between
// views (the answers and the candidates read for the decision view): each is told of
// every row change, before it (with the row's old and new values) and after it (with
// its rowid), and of every rollback, so it stays exact without reading again what did
// not change. SQLite holds one hook of each kind per connection; this is their holder,
// so memories never displace one another's.
//
// A watcher is kept on the connection (Connection::kept) and lives as long as it; it is
// told nothing of another connection's commits (PRAGMA data_version shows those).
#pragma once

#include <cstdint>
#include <optional>
#include <string_view>

#include "store/sqlite.hpp"

namespace parimonde::store {

class RowWatcher {
 public:
  enum class Op : std::uint8_t { Insert, Update, Delete };

  // The values of one changing row, readable only inside before_row.
  class Change {
   public:
    Change(sqlite3* db, Op op) : db_(db), op_(op) {}
    Op op() const { return op_; }
    // Column `column` of the row as it was (update, delete) or will be (insert, update),
    // when it is text.
    std::optional<std::string_view> old_text(int column) const;
    std::optional<std::string_view> new_text(int column) const;

   private:
    sqlite3* db_;
    Op op_;
  };

  virtual ~RowWatcher() = default;
  // Before a row of `table` changes.
  virtual void before_row(std::string_view, const Change&) {}
  // After a row of a rowid table changed.
  virtual void after_row(std::string_view, Op, std::int64_t) {}
  virtual void on_rollback() = 0;
};

// From now on `watcher` is told of the connection's row changes; call it once a watcher.
void watch_rows(sqlite::Connection& conn, RowWatcher& watcher);

// What every memory kept on a connection does first at each reading: watch the
// connection's rows from its first reading on, and learn whether all it holds must be
// forgotten: after a rollback, a commit by another connection (which shows only in PRAGMA
// data_version), or when its own hooks said so (`forget_`).
class ConnectionMemory : public RowWatcher {
 public:
  void on_rollback() override { forget_ = true; }

 protected:
  // Whether to forget everything now; the mark is cleared.
  sqlite::Result<bool> must_forget(sqlite::Connection& conn);

  bool forget_ = false;

 private:
  bool watching_ = false;
  std::int64_t data_version_ = -1;
};

}  // namespace parimonde::store
