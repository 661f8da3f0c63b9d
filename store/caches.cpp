// The content-hash and media-analysis caches: opaque key-value texts, one row per key.
#include "store/store.hpp"
#include "store/tokens.hpp"

namespace parimonde::store {

namespace {

Result<std::optional<std::string>> lookup(sqlite::Connection& conn, std::string_view sql,
                                          std::string_view key) {
  auto stmt = conn.prepare(sql);
  if (!stmt) return std::unexpected(std::move(stmt.error()));
  if (auto ok = stmt->bind(1, key); !ok) return std::unexpected(std::move(ok.error()));
  auto row = stmt->step();
  if (!row) return std::unexpected(std::move(row.error()));
  if (!*row) return std::optional<std::string>();
  auto value = stmt->text(0);
  if (!value) return std::unexpected(std::move(value.error()));
  return std::optional<std::string>(std::move(*value));
}

}  // namespace

Result<std::optional<std::string>> Store::content_hash(std::string_view fingerprint) {
  return lookup(conn_, "SELECT hash FROM content_hashes WHERE fingerprint = ?1", fingerprint);
}

Result<void> Store::remember_content_hash(std::string_view fingerprint, std::string_view hash) {
  const std::int64_t now = now_millis();
  auto done = conn_.execute(
      "INSERT INTO content_hashes (fingerprint, hash, hashed_at) VALUES (?1, ?2, ?3) "
      "ON CONFLICT(fingerprint) DO UPDATE SET hash = excluded.hash, hashed_at = excluded.hashed_at",
      fingerprint, hash, now);
  if (!done) return std::unexpected(std::move(done.error()));
  return {};
}

Result<std::optional<std::string>> Store::cached_analysis(std::string_view key) {
  return lookup(conn_, "SELECT payload_json FROM media_analysis WHERE fingerprint = ?1", key);
}

Result<void> Store::cache_analysis(std::string_view key, std::string_view payload) {
  const std::int64_t now = now_millis();
  auto done = conn_.execute(
      "INSERT INTO media_analysis (fingerprint, payload_json, analysed_at) VALUES (?1, ?2, ?3) "
      "ON CONFLICT(fingerprint) DO UPDATE SET payload_json = excluded.payload_json, "
      "analysed_at = excluded.analysed_at",
      key, payload, now);
  if (!done) return std::unexpected(std::move(done.error()));
  return {};
}

}  // namespace parimonde::store
