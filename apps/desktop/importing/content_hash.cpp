/*
 * Gives a file's content hash from the store's cache when its fingerprint is known there, and by
 * reading the whole file otherwise. `content_hash` does both with the caller's store in hand,
 * while `cached_content_hash` and `hash_file` let a caller free the store in between.
 */
#include "apps/desktop/importing/content_hash.hpp"

#include "ingest/scanning/digest.hpp"
#include "ingest/vetted.hpp"
#include "store/caches.hpp"

namespace parimonde::desktop::importing {

std::optional<Fingerprinted> cached_content_hash(store::Store& store,
                                                 const std::filesystem::path& path) {
  auto fingerprint = ingest::fingerprint(path);
  if (!fingerprint) return std::nullopt;
  Fingerprinted out{std::move(*fingerprint), std::nullopt};
  // The outer layer is a store error, the inner one a missing row.
  if (auto cached = store::Caches(store).content_hash(out.fingerprint); cached && *cached)
    out.cached = std::move(**cached);
  return out;
}

std::optional<std::string> hash_file(const std::filesystem::path& path) {
  auto file = ingest::open_ordinary(path);
  if (!file) return std::nullopt;
  auto hash = ingest::hash_of(*file);
  if (!hash) return std::nullopt;
  return std::move(*hash);
}

std::optional<std::string> content_hash(store::Store& store, const std::filesystem::path& path) {
  auto found = cached_content_hash(store, path);
  if (!found) return std::nullopt;
  if (found->cached) return std::move(found->cached);
  auto hash = hash_file(path);
  if (hash) (void)store::Caches(store).remember_content_hash(found->fingerprint, *hash);
  return hash;
}

}  // namespace parimonde::desktop::importing
