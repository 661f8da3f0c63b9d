#include "apps/desktop/gathering/serving.hpp"

#include <sys/stat.h>

#include <algorithm>
#include <cstddef>
#include <limits>
#include <string>

#include "support/sha256.hpp"
#include "ingest/vetted.hpp"

namespace parimonde::desktop::gathering {

namespace {
constexpr std::size_t kGrowBy = 1 << 20;
}  // namespace

void now_serving(Gathered& gathered, std::span<const ingest::manifest::Entry> entries) {
  auto index = gathered.found_here.lock();
  if (!index) return;
  for (const auto& entry : entries)
    if (entry.hash) (*index)->insert_or_assign(*entry.hash, entry.path);
}

std::optional<std::filesystem::path> found_here(Gathered& gathered, std::string_view hash) {
  auto index = gathered.found_here.lock();
  if (!index) return std::nullopt;
  const auto it = (*index)->find(hash);
  if (it == (*index)->end()) return std::nullopt;
  return it->second;
}

support::IoResult<std::optional<Bytes>> read_whole_up_to(const std::filesystem::path& path,
                                                        std::uint64_t limit) {
  ingest::OpenFile file = TRY(ingest::open_ordinary(path));
  const struct stat st = TRY(file.status());
  const auto size = static_cast<std::uint64_t>(st.st_size);
  if (size > limit) return std::optional<Bytes>();
  // One byte past the limit is enough to tell a file that grew.
  const std::uint64_t most = limit == std::numeric_limits<std::uint64_t>::max() ? limit : limit + 1;
  Bytes out(static_cast<std::size_t>(std::min(most, size + 1)));
  std::size_t got = 0;
  for (;;) {
    if (got == out.size()) {
      if (got >= most) break;
      out.resize(static_cast<std::size_t>(std::min<std::uint64_t>(most, got + kGrowBy)));
    }
    const std::size_t n = TRY(file.read_some(std::as_writable_bytes(std::span(out).subspan(got))));
    if (n == 0) break;
    got += n;
  }
  if (got > limit) return std::optional<Bytes>();
  out.resize(got);
  return std::optional<Bytes>(std::move(out));
}

std::optional<Bytes> read_verified_up_to(const std::filesystem::path& path, std::string_view hash,
                                         std::uint64_t limit) {
  auto read = read_whole_up_to(path, limit);
  if (!read || !*read) return std::nullopt;
  if (support::sha256_hex(**read) != hash) return std::nullopt;
  return std::move(**read);
}

}  // namespace parimonde::desktop::gathering
