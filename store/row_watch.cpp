// The hooks are taken only here. SQLite's header declares the pre-update hook only when
// asked to; Debian's library is built with it.
#define SQLITE_ENABLE_PREUPDATE_HOOK 1
#include "store/row_watch.hpp"

#include <sqlite3.h>

#include <vector>

namespace parimonde::store {

namespace {

RowWatcher::Op op_of(int op) {
  return op == SQLITE_INSERT   ? RowWatcher::Op::Insert
         : op == SQLITE_DELETE ? RowWatcher::Op::Delete
                               : RowWatcher::Op::Update;
}

// The type is checked first, since sqlite3_value_text would convert a number in place. The view
// points into SQLite's own memory, so a watcher must copy what it keeps past before_row.
std::optional<std::string_view> text_of(sqlite3_value* value) {
  if (!value || sqlite3_value_type(value) != SQLITE_TEXT) return std::nullopt;
  const auto* text = reinterpret_cast<const char*>(sqlite3_value_text(value));
  return std::string_view(text, static_cast<std::size_t>(sqlite3_value_bytes(value)));
}

// Kept on the connection; its address is the hooks' user pointer, and watchers are called in the
// order they registered.
struct Watchers {
  bool hooked = false;
  std::vector<RowWatcher*> all;

  static void before(void* self, sqlite3* db, int op, const char*, const char* table,
                     sqlite3_int64, sqlite3_int64) {
    const RowWatcher::Change change(db, op_of(op));
    for (RowWatcher* w : static_cast<Watchers*>(self)->all) w->before_row(table, change);
  }
  static void after(void* self, int op, const char*, const char* table, sqlite3_int64 rowid) {
    for (RowWatcher* w : static_cast<Watchers*>(self)->all) w->after_row(table, op_of(op), rowid);
  }
  static void rollback(void* self) {
    for (RowWatcher* w : static_cast<Watchers*>(self)->all) w->on_rollback();
  }
};

}  // namespace

// An insert has no old row, so SQLite is not asked. None also stands for NULL, a non-text value or
// a column SQLite refuses; a caller cannot tell these apart.
std::optional<std::string_view> RowWatcher::Change::old_text(int column) const {
  if (op_ == Op::Insert) return std::nullopt;
  sqlite3_value* value = nullptr;
  if (sqlite3_preupdate_old(db_, column, &value) != SQLITE_OK) return std::nullopt;
  return text_of(value);
}

std::optional<std::string_view> RowWatcher::Change::new_text(int column) const {
  if (op_ == Op::Delete) return std::nullopt;
  sqlite3_value* value = nullptr;
  if (sqlite3_preupdate_new(db_, column, &value) != SQLITE_OK) return std::nullopt;
  return text_of(value);
}

void watch_rows(sqlite::Connection& conn, RowWatcher& watcher) {
  Watchers& w = conn.kept<Watchers>();
  // Setting a hook replaces the one before it, so they are set once and later watchers only join
  // the list.
  if (!w.hooked) {
    sqlite3_preupdate_hook(conn.handle(), &Watchers::before, &w);
    sqlite3_update_hook(conn.handle(), &Watchers::after, &w);
    sqlite3_rollback_hook(conn.handle(), &Watchers::rollback, &w);
    w.hooked = true;
  }
  w.all.push_back(&watcher);
}

sqlite::Result<bool> ConnectionMemory::must_forget(sqlite::Connection& conn) {
  if (!watching_) {
    watch_rows(conn, *this);
    watching_ = true;
  }
  // If this read fails, TRY returns before the mark is cleared, so a pending forget survives to
  // the next reading. With 5 remembered, a version of 6 answers true once; the next call, again at
  // 6, answers false.
  const std::int64_t version = TRY(conn.query_int64("PRAGMA data_version"));
  const bool forget = forget_ || version != data_version_;
  data_version_ = version;
  forget_ = false;
  return forget;
}

}  // namespace parimonde::store
