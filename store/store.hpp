// Store: the workspace database handle, one SQLite connection and nothing else.
//
// `open` prepares the connection in a fixed order: open (read-write, create, URI names, no
// SQLite mutex, extended result codes), busy timeout 5000 ms, the format check that
// refuses a file written by a newer version before anything is written, the SQL function
// "unicode_lower", foreign keys, WAL, synchronous NORMAL, and the migrations up to
// schema::kFormat.
//
// The store takes no lock, caches no statement and opens no transaction of its own (only
// the migrations do, while opening): callers hold the application's one lock around it
// and open the transaction around their writes (sqlite::Transaction on `connection()`).
// Not copyable; movable.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

#include "store/error.hpp"
#include "store/sqlite.hpp"

namespace parimonde::store {

// The id and name of the first workspace row, written by the set-up when there is none.
inline constexpr std::string_view kFirstWorkspaceId = "ws-default";
inline constexpr std::string_view kFirstWorkspaceName = "Parimonde";

// "this file was saved by a newer version of Parimonde (format {file}; this version reads
// up to {ours}). Update Parimonde to open it."
std::string newer_format_sentence(std::int64_t file_format, std::int64_t readable_format);

class Store {
 public:
  // Opens and prepares the workspace at `path`: Refused for a newer file (the file is left
  // as it was), Sqlite for any failure of SQLite or of a migration step.
  static Result<Store> open(const std::string& path);

  Store(Store&&) noexcept = default;
  Store& operator=(Store&&) noexcept = default;
  Store(const Store&) = delete;
  Store& operator=(const Store&) = delete;

  // The one connection, for the callers' transactions and statements of their own.
  sqlite::Connection& connection() { return conn_; }

  // --- Workspaces ---------------------------------------------------------------------
  // True when `workspaces` has no row.
  Result<bool> is_empty();
  // The oldest workspace's id (smallest created_at, then smallest id), or none.
  Result<std::optional<std::string>> first_workspace();
  // "INSERT INTO workspaces (id, name, created_at) VALUES (?1, ?2, ?3)".
  Result<void> insert_workspace(std::string_view id, std::string_view name,
                                std::int64_t created_at);
  // The first workspace row: "ws-default", "Parimonde", now.
  Result<void> insert_first_workspace();

  // --- Identifiers (store/ids.cpp) ----------------------------------------------------
  // "dec-", "cand-" or "ev-" followed by a fresh random version-4 UUID (40, 41, 39
  // characters). Read and write nothing; uniqueness rests on the randomness alone.
  std::string new_decision_id() const;
  std::string new_candidate_id() const;
  std::string new_event_id() const;

  // --- Caches (store/caches.cpp) ------------------------------------------------------
  // Opaque key-value texts, one row per key; a write replaces the value and its time.
  Result<std::optional<std::string>> content_hash(std::string_view fingerprint);
  Result<void> remember_content_hash(std::string_view fingerprint, std::string_view hash);
  Result<std::optional<std::string>> cached_analysis(std::string_view key);
  Result<void> cache_analysis(std::string_view key, std::string_view payload);

  // --- Later parts add their operations below, one section per concern, each defined in
  // its own store/<concern>.cpp over `conn_`: preference history, command log rows,
  // summaries, decisions, candidates, attribute values, whole candidates, document blocks,
  // media items, annotations, judgement provenance and pending opens. -----------------

 private:
  explicit Store(sqlite::Connection conn) : conn_(std::move(conn)) {}
  sqlite::Connection conn_;
};

}  // namespace parimonde::store
