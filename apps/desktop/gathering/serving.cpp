/*
 * Keeps the index from content hash to local file and reads such files whole, within a limit.
 * now_serving fills the index under its lock; here_of copies an entry out, so the reading that
 * follows needs no lock. Both readers open through open_up_to, which turns away a file already too
 * long, and then count what they really read, since a file may grow after its size was taken.
 * read_verified_up_to adds the hash check on top of read_whole_up_to.
 */
#include "apps/desktop/gathering/serving.hpp"

#include <sys/stat.h>

#include <algorithm>
#include <cstddef>
#include <limits>
#include <string>

#include "support/base64.hpp"
#include "support/sha256.hpp"
#include "ingest/vetted.hpp"

namespace parimonde::desktop::gathering {

namespace {
// The step, one mebibyte, by which the read buffer grows once a file proves longer than its
// reported size.
constexpr std::size_t kGrowBy = 1 << 20;
}  // namespace

void now_serving(Gathered& gathered, std::string_view machine,
                 std::span<const ingest::manifest::Entry> entries) {
  auto index = gathered.found_here.lock();
  if (!index) return;
  for (const auto& entry : entries)
    if (entry.hash) (*index)->insert_or_assign(*entry.hash, Here{entry.path, std::string(machine)});
}

std::optional<Here> here_of(Gathered& gathered, std::string_view hash) {
  auto index = gathered.found_here.lock();
  if (!index) return std::nullopt;
  const auto it = (*index)->find(hash);
  if (it == (*index)->end()) return std::nullopt;
  return it->second;
}

std::optional<std::filesystem::path> found_here(Gathered& gathered, std::string_view hash) {
  auto here = here_of(gathered, hash);
  if (!here) return std::nullopt;
  return std::move(here->path);
}

namespace {

// The ordinary file open with the size it reports; none when that is over `limit`.
support::IoResult<std::optional<std::pair<ingest::OpenFile, std::uint64_t>>> open_up_to(
    const std::filesystem::path& path, std::uint64_t limit) {
  ingest::OpenFile file = TRY(ingest::open_ordinary(path));
  // The size comes from the open file, not from its path, so a file swapped in under the same name
  // cannot mix the two.
  const struct stat st = TRY(file.status());
  const auto size = static_cast<std::uint64_t>(st.st_size);
  if (size > limit) return std::nullopt;
  return std::pair{std::move(file), size};
}

// Blocks of a whole number of base64 groups, so that their texts join into the file's.
constexpr std::size_t kEncodeBlock = 3 << 20;

}  // namespace

support::IoResult<std::optional<Bytes>> read_whole_up_to(const std::filesystem::path& path,
                                                        std::uint64_t limit) {
  auto opened = TRY(open_up_to(path, limit));
  if (!opened) return std::optional<Bytes>();
  auto& [file, size] = *opened;
  // One byte past the limit is enough to tell a file that grew.
  const std::uint64_t most = limit == std::numeric_limits<std::uint64_t>::max() ? limit : limit + 1;
  // The spare byte lets an unchanged file end without a resize: with size 10 and limit 100 the
  // buffer is 11, the reads bring 10, and the next one returns 0. With limit 10, a grown file
  // fills all 11 bytes and the loop stops there, one over the limit.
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

support::IoResult<bool> encode_whole_up_to(const std::filesystem::path& path, std::uint64_t limit,
                                           std::string& out) {
  auto opened = TRY(open_up_to(path, limit));
  if (!opened) return false;
  auto& [file, size] = *opened;
  const std::size_t start = out.size();
  out.reserve(start + support::base64::encoded_length(static_cast<std::size_t>(size)));
  // Longer than the file says it is, so that an unchanged file ends in the first short read.
  std::vector<std::uint8_t> block(
      static_cast<std::size_t>(std::min<std::uint64_t>(kEncodeBlock, (size / 3 + 1) * 3)));
  std::uint64_t got = 0;
  for (;;) {
    const auto n = file.read_full(std::as_writable_bytes(std::span(block)));
    if (!n) {
      // TRY would return with half a file's text left in `out`, so the error is passed on by hand
      // after cutting back.
      out.resize(start);
      return std::unexpected(n.error());
    }
    got += *n;
    if (got > limit) {
      out.resize(start);
      return false;
    }
    support::base64::encode_into(out, std::span(block).first(*n));
    // A short read is taken as the end. Only this last block may need base64 padding: a file of 10
    // bytes gets a block of 12 and ends here at once.
    if (*n < block.size()) return true;
  }
}

std::optional<Bytes> read_verified_up_to(const std::filesystem::path& path, std::string_view hash,
                                         std::uint64_t limit) {
  auto read = read_whole_up_to(path, limit);
  if (!read || !*read) return std::nullopt;
  if (support::sha256_hex(**read) != hash) return std::nullopt;
  return std::move(**read);
}

}  // namespace parimonde::desktop::gathering
