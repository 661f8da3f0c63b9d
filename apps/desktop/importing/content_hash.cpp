#include "apps/desktop/importing/content_hash.hpp"

#include "ingest/scanning/digest.hpp"
#include "ingest/vetted.hpp"
#include "store/caches.hpp"

namespace parimonde::desktop::importing {

std::optional<std::string> content_hash(store::Store& store, const std::filesystem::path& path) {
  const auto fingerprint = ingest::fingerprint(path);
  if (!fingerprint) return std::nullopt;
  store::Caches caches(store);
  if (auto cached = caches.content_hash(*fingerprint); cached && *cached)
    return std::move(**cached);
  auto file = ingest::open_ordinary(path);
  if (!file) return std::nullopt;
  auto hash = ingest::hash_of(*file);
  file->close();
  if (!hash) return std::nullopt;
  (void)caches.remember_content_hash(*fingerprint, *hash);
  return std::move(*hash);
}

}  // namespace parimonde::desktop::importing
