// Store: the workspace database handle, one SQLite connection and nothing else.
//
// `open` prepares the connection in a fixed order: open (read-write, create, URI names, no
// SQLite mutex, extended result codes), busy timeout 5000 ms, the format check that
// refuses a file written by a newer version before anything is written, the SQL function
// "unicode_lower", foreign keys, WAL, synchronous NORMAL, and the migrations up to
// schema::kFormat. A file opened read-only is refused after the format check.
//
// The store takes no lock, caches no statement and opens no transaction of its own (only
// the migrations do, while opening). Once the write-ahead log passes 1,000 pages after a
// commit, it is checkpointed (PASSIVE) on a thread and a connection of the store's own, so
// the copying and its syncs never sit inside a writer's COMMIT; the store's connection is
// the last to close and so makes the final checkpoint. What the workspace holds is read and written through
// the concerns over its connection (store/concern.hpp), each in its own header.
// Not copyable; movable.
#pragma once

#include <cstdint>
#include <memory>
#include <string>
#include <string_view>

#include "store/error.hpp"
#include "store/sqlite.hpp"

namespace parimonde::store {

// "this file was saved by a newer version of Parimonde (format {file}; this version reads
// up to {ours}). Update Parimonde to open it."
std::string newer_format_sentence(std::int64_t file_format, std::int64_t readable_format);

// "the workspace file {path} cannot be written"
std::string read_only_sentence(std::string_view path);

class Store {
 public:
  // Opens and prepares the workspace at `path`: Refused for a newer file and for one this
  // process may not write (the file is left as it was in both), Sqlite for any failure of
  // SQLite or of a migration step.
  static Result<Store> open(const std::string& path);

  Store(Store&&) noexcept;
  Store& operator=(Store&&) noexcept;
  ~Store();
  Store(const Store&) = delete;
  Store& operator=(const Store&) = delete;

  // The one connection, for the concerns, the callers' transactions and statements of
  // their own.
  sqlite::Connection& connection() { return conn_; }

 private:
  struct Checkpoints;
  explicit Store(sqlite::Connection conn);
  sqlite::Connection conn_;
  std::unique_ptr<Checkpoints> checkpoints_;  // after conn_: it goes first
};

}  // namespace parimonde::store
