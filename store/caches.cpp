/*
 * Keeps two caches in SQLite tables, each reached by one text key. Both reads go through one
 * lookup, and both writes are upserts, so writing a key again replaces its value and time. Nothing
 * here expires an entry or parses a value.
 */
#include "store/caches.hpp"

#include "store/query.hpp"
#include "store/tokens.hpp"

namespace parimonde::store {

namespace {

// `sql` must take the key as its one parameter and select the wanted text as column 0. A key
// without a row gives an empty optional, not an error.
Result<std::optional<std::string>> lookup(sqlite::Connection& conn, std::string_view sql,
                                          std::string_view key) {
  auto stmt = TRY(query::bound(conn, sql, key));
  return query::first(stmt, [](sqlite::Statement& s) { return s.text(0); });
}

}  // namespace

Result<std::optional<std::string>> Caches::content_hash(std::string_view fingerprint) {
  return lookup(conn_, "SELECT hash FROM content_hashes WHERE fingerprint = ?1", fingerprint);
}

Result<void> Caches::remember_content_hash(std::string_view fingerprint, std::string_view hash) {
  TRY(conn_.execute(
      "INSERT INTO content_hashes (fingerprint, hash, hashed_at) VALUES (?1, ?2, ?3) "
      "ON CONFLICT(fingerprint) DO UPDATE SET hash = excluded.hash, hashed_at = excluded.hashed_at",
      fingerprint, hash, now_millis()));
  return {};
}

Result<std::optional<std::string>> Caches::cached_analysis(std::string_view key) {
  return lookup(conn_, "SELECT payload_json FROM media_analysis WHERE fingerprint = ?1", key);
}

// The key is stored in the fingerprint column, the same one cached_analysis searches.
Result<void> Caches::cache_analysis(std::string_view key, std::string_view payload) {
  TRY(conn_.execute(
      "INSERT INTO media_analysis (fingerprint, payload_json, analysed_at) VALUES (?1, ?2, ?3) "
      "ON CONFLICT(fingerprint) DO UPDATE SET payload_json = excluded.payload_json, "
      "analysed_at = excluded.analysed_at",
      key, payload, now_millis()));
  return {};
}

}  // namespace parimonde::store
