/*
 * Computes SHA-256 digests over an open file, either from its size, time and samples or from
 * everything up to its end. Both forms pull bytes through one 64 KiB block and hash just what each
 * read returned. Both begin wherever the file's position stands and leave it moved, so a caller
 * wanting a second pass must rewind first.
 */
#include "ingest/scanning/digest.hpp"

#include <array>
#include <memory>

#include "ingest/vetted.hpp"
#include "support/sha256.hpp"

namespace parimonde::ingest {
namespace {

constexpr std::size_t kBlock = 65536;
constexpr std::uint64_t kHeadAndTail = 2 * kBlock;

// Shifting puts the lowest byte first whatever the machine's own byte order, so 258 is hashed as
// 2, 1 and six zeros.
void feed_le64(support::Sha256& sha, std::uint64_t v) {
  std::array<unsigned char, 8> bytes{};
  for (std::size_t i = 0; i < 8; ++i) bytes[i] = static_cast<unsigned char>(v >> (8 * i));
  sha.update(bytes);
}

// A block for one read, not cleared first: only what a read wrote is ever hashed.
using Block = std::unique_ptr<std::byte[]>;
Block new_block() { return std::make_unique_for_overwrite<std::byte[]>(kBlock); }

std::span<const unsigned char> first(const Block& block, std::size_t n) {
  return {reinterpret_cast<const unsigned char*>(block.get()), n};
}

// Feeds the bytes of one read request of up to a block.
support::IoResult<void> feed_one_read(support::Sha256& sha, OpenFile& file, Block& block) {
  auto n = file.read_some(std::span(block.get(), kBlock));
  if (!n) return std::unexpected(std::move(n.error()));
  sha.update(first(block, *n));
  return {};
}

}  // namespace

std::optional<std::int64_t> modified_ms(const struct stat& st) {
  if (st.st_mtim.tv_sec < 0) return std::nullopt;
  // The nanoseconds are cut to whole milliseconds, not rounded: 5 s and 999999 ns give 5000.
  return static_cast<std::int64_t>(st.st_mtim.tv_sec) * 1000 + st.st_mtim.tv_nsec / 1'000'000;
}

support::IoResult<std::string> fingerprint_of(OpenFile& file, std::uint64_t size,
                                              std::int64_t modified) {
  support::Sha256 sha;
  feed_le64(sha, size);
  feed_le64(sha, static_cast<std::uint64_t>(modified));
  auto block = new_block();
  if (auto head = feed_one_read(sha, file, block); !head)
    return std::unexpected(std::move(head.error()));
  // The samples do not overlap: at 131072 bytes there is no tail, and at 131073 the tail starts at
  // offset 65537, past the head's last byte at 65535.
  if (size > kHeadAndTail) {
    if (auto at = file.seek(-static_cast<std::int64_t>(kBlock), SEEK_END); !at)
      return std::unexpected(std::move(at.error()));
    if (auto tail = feed_one_read(sha, file, block); !tail)
      return std::unexpected(std::move(tail.error()));
  }
  return sha.hex();
}

support::IoResult<std::string> fingerprint(const std::filesystem::path& path) {
  auto file = open_ordinary(path);
  if (!file) return std::unexpected(std::move(file.error()));
  auto st = file->status();
  if (!st) return std::unexpected(std::move(st.error()));
  return fingerprint_of(*file, static_cast<std::uint64_t>(st->st_size),
                        modified_ms(*st).value_or(0));
}

support::IoResult<std::string> hash_of(OpenFile& file) {
  support::Sha256 sha;
  auto block = new_block();
  for (;;) {
    auto n = file.read_some(std::span(block.get(), kBlock));
    if (!n) return std::unexpected(std::move(n.error()));
    // Only a read of 0 ends the loop; a short read just feeds fewer bytes, so how the reads split
    // does not change the digest.
    if (*n == 0) break;
    sha.update(first(block, *n));
  }
  return sha.hex();
}

}  // namespace parimonde::ingest
