// Content-defined chunks: a file cut into pieces where its content says, so that two
// machines cut the same content the same way and a piece already held is not fetched
// again.
//
// A piece starting at p with R bytes remaining is the rest of the file when R <= 16384.
// Otherwise a rolling value h = 2h + TABLE[byte] (wrapping, starting at 0 for every
// piece) runs over at most 262144 bytes, and the piece ends after byte i (counting from
// the piece's start) at the first i >= 16384 where the low 16 bits of h are 0; with no such
// byte the piece is those 262144 bytes (or the rest of the file). Every piece but the last
// is 16385 to 262144 bytes long, and where cuts fall depends only on the bytes, never on
// how the file was read.
//
// JSON (compact, keys in this order; read in any order, unknown keys ignored, a repeated or
// missing key or a wrong type refused):
//   Chunked {"whole": hex, "size": u64, "pieces": [Piece, ...]}
//   Piece   {"hash": hex, "length": u32}
#pragma once

#include <array>
#include <cstddef>
#include <cstdint>
#include <filesystem>
#include <functional>
#include <span>
#include <string>
#include <vector>

#include "support/io_error.hpp"
#include "support/json.hpp"
#include "support/json_write.hpp"

namespace parimonde::ingest::chunks {

// One piece of a file: the lower-case hexadecimal SHA-256 of its bytes, and its length.
struct Piece {
  std::string hash;
  std::uint32_t length = 0;
  bool operator==(const Piece&) const = default;
};

// A piece still to fetch and where it starts in the file.
struct Wanted {
  std::string hash;
  std::uint32_t length = 0;
  std::uint64_t offset = 0;
  bool operator==(const Wanted&) const = default;
};

// A file's chunk list: the SHA-256 of the whole file, its length (the sum of the pieces'
// lengths), and its pieces in file order, each starting where the one before ends.
struct Chunked {
  std::string whole;
  std::uint64_t size = 0;
  std::vector<Piece> pieces;
  bool operator==(const Chunked&) const = default;

  // Every piece whose hash is not in `held`, in file order with its offset; a piece that
  // occurs twice in the file is wanted at both offsets.
  std::vector<Wanted> wanted(std::span<const std::string> held) const;
};

void write(support::json::Writer& w, const Piece& piece);
void write(support::json::Writer& w, const Chunked& chunked);
support::json::Result<Piece> read_piece(const support::json::Value& v);
support::json::Result<Chunked> read_chunked(const support::json::Value& v);

inline constexpr std::size_t kFirstTested = 16384;  // no piece but the last is shorter than 16385
inline constexpr std::size_t kLargestPiece = 262144;
inline constexpr std::uint64_t kBoundaryMask = 0xFFFF;
inline constexpr std::size_t kReadBuffer = 524288;

namespace detail {

// SplitMix64: the state advances by the golden-ratio constant and each output is the state
// mixed by two multiply-xorshift rounds.
constexpr std::uint64_t splitmix64(std::uint64_t& state) {
  std::uint64_t z = (state += 0x9e3779b97f4a7c15ull);
  z = (z ^ (z >> 30)) * 0xbf58476d1ce4e5b9ull;
  z = (z ^ (z >> 27)) * 0x94d049bb133111ebull;
  return z ^ (z >> 31);
}

// The table is part of the wire behaviour and must never change: eight fixed leading
// entries, then SplitMix64 seeded with the last of them, a draw equal to an entry already
// in the table passed over. docs/manifest-format.md lists the outcome.
constexpr std::array<std::uint64_t, 256> make_table() {
  std::array<std::uint64_t, 256> t{
      0x7f6c280beaa8e3e7ull, 0xe47119871cf9abe0ull, 0x35174a4158b8a0b7ull, 0x62ce1ffad85b1c36ull,
      0xec83972c97b6678eull, 0x0cf91633be7328c1ull, 0x101f5e859d7dded0ull, 0x1fd897255030916dull};
  std::uint64_t state = t[7];
  for (std::size_t n = 8; n < t.size();) {
    const std::uint64_t v = splitmix64(state);
    bool taken = false;
    for (std::size_t k = 0; k < n; ++k) taken = taken || t[k] == v;
    if (!taken) t[n++] = v;
  }
  return t;
}

}  // namespace detail

// The rolling value's table, indexed by byte value; the same on every machine.
inline constexpr std::array<std::uint64_t, 256> TABLE = detail::make_table();

// The length of the piece that starts at `window[0]`, where `window` holds exactly
// min(R, 262144) bytes of the R bytes left in the file.
std::size_t cut(std::span<const unsigned char> window);

// Opens `path` with open_ordinary (anything but a regular file is refused with its error)
// and reads it once, start to end, into its chunk list. A failed read ends the call with
// that error and no list; a file that changes meanwhile is described as it was read.
// Blocking file work: call it on a worker thread.
support::IoResult<Chunked> chunk(const std::filesystem::path& path);

// Fills `into` with the next bytes of a file and answers how many it wrote (0 at the end),
// or the read's error.
using Read = std::function<support::IoResult<std::size_t>(std::span<std::byte>)>;

// The same over any source of bytes. Memory is the 512 KiB buffer and the list.
support::IoResult<Chunked> chunk_reads(const Read& read);

}  // namespace parimonde::ingest::chunks
