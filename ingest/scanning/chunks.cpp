/*
 * Turns a stream of bytes into a chunk list and moves that list to and from JSON. chunk opens a
 * file and lends its reads to chunk_reads, which fills one buffer, asks cut where each piece ends,
 * hashes that piece alone, and feeds the same bytes to the whole-file hash as they arrive. Offsets
 * are not stored in the list; wanted derives them by summing the lengths, so the order of the
 * pieces matters.
 */
#include "ingest/scanning/chunks.hpp"

#include <algorithm>
#include <cstring>
#include <memory>
#include <unordered_set>

#include "ingest/vetted.hpp"
#include "store/model/codec.hpp"
#include "store/model/members.hpp"
#include "support/sha256.hpp"

namespace parimonde::ingest::chunks {

namespace json = support::json;
using store::model::into;
using store::model::Presence;
using store::model::read_list;
using store::model::read_members;

std::vector<Wanted> Chunked::wanted(std::span<const std::string> held) const {
  // The views point into the caller's strings, which outlive this call, so no hash is copied for
  // the lookup.
  const std::unordered_set<std::string_view> have(held.begin(), held.end());
  std::vector<Wanted> out;
  std::uint64_t offset = 0;
  for (const Piece& p : pieces) {
    if (!have.contains(p.hash)) out.push_back(Wanted{p.hash, p.length, offset});
    // Held pieces advance the offset too: with lengths 20000, 30000 and 17000 and only the first
    // held, the others are wanted at 20000 and 50000.
    offset += p.length;
  }
  return out;
}

void write(json::Writer& w, const Piece& piece) {
  w.begin_object().key("hash").string(piece.hash).key("length").number(piece.length).end_object();
}

void write(json::Writer& w, const Chunked& chunked) {
  w.begin_object().key("whole").string(chunked.whole).key("size").number(chunked.size);
  w.key("pieces").begin_array();
  for (const Piece& p : chunked.pieces) write(w, p);
  w.end_array().end_object();
}

json::Result<Piece> read_piece(const json::Value& v) {
  Piece p;
  constexpr auto R = Presence::Required;
  auto read = read_members(
      v, "struct Piece",
      {{"hash", R, into(p.hash, json::as_string)}, {"length", R, into(p.length, json::as_u32)}});
  if (!read) return std::unexpected(std::move(read.error()));
  return p;
}

json::Result<Chunked> read_chunked(const json::Value& v) {
  Chunked c;
  constexpr auto R = Presence::Required;
  auto pieces = [](const json::Value& list) { return read_list(list, read_piece); };
  auto read = read_members(v, "struct Chunked",
                           {{"whole", R, into(c.whole, json::as_string)},
                            {"size", R, into(c.size, json::as_u64)},
                            {"pieces", R, into(c.pieces, pieces)}});
  if (!read) return std::unexpected(std::move(read.error()));
  return c;
}

std::size_t cut(std::span<const unsigned char> window) {
  const std::size_t length = window.size();
  if (length <= kFirstTested) return length;
  // Doubling pushes each byte's entry up one bit per byte, so after 16 bytes it has left
  // the masked low 16 bits: starting the rolling value 16 bytes before the first tested
  // byte gives the same tests as rolling from the piece's start.
  std::uint64_t h = 0;
  for (std::size_t i = kFirstTested - 16; i < kFirstTested; ++i) h = (h << 1) + TABLE[window[i]];
  for (std::size_t i = kFirstTested; i < length; ++i) {
    h = (h << 1) + TABLE[window[i]];
    // The length counts the tested byte itself, so a hit at index 16384 gives a piece of 16385
    // bytes.
    if ((h & kBoundaryMask) == 0) return i + 1;
  }
  return length;
}

support::IoResult<Chunked> chunk_reads(const Read& read) {
  auto buffer = std::make_unique_for_overwrite<unsigned char[]>(kReadBuffer);
  support::Sha256 whole;
  Chunked out;
  std::size_t start = 0;  // first unprocessed byte
  std::size_t end = 0;    // one past the last byte read
  bool at_end = false;
  for (;;) {
    // Cut only with a full piece of lookahead, or at the end, so reads never move a cut.
    while (end - start >= kLargestPiece || (at_end && end > start)) {
      const std::size_t window = std::min(end - start, kLargestPiece);
      const std::span<const unsigned char> bytes(buffer.get() + start, window);
      const std::size_t n = cut(bytes);
      out.pieces.push_back(
          Piece{support::sha256_hex(bytes.first(n)), static_cast<std::uint32_t>(n)});
      start += n;
    }
    if (at_end) break;
    // Fewer than 262144 bytes remain here, so moving them to the front leaves over half the buffer
    // free. The read below therefore never gets an empty span, whose answer of 0 would pass for
    // the end. The two ranges may overlap, hence memmove.
    if (start > 0) {
      std::memmove(buffer.get(), buffer.get() + start, end - start);
      end -= start;
      start = 0;
    }
    auto got = read(std::as_writable_bytes(std::span(buffer.get() + end, kReadBuffer - end)));
    if (!got) return std::unexpected(std::move(got.error()));
    if (*got == 0) {
      // One more turn cuts what is still buffered, now without waiting for a full window, and then
      // leaves without another read.
      at_end = true;
      continue;
    }
    whole.update(std::span<const unsigned char>(buffer.get() + end, *got));
    end += *got;
    out.size += *got;
  }
  out.whole = whole.hex();
  return out;
}

support::IoResult<Chunked> chunk(const std::filesystem::path& path) {
  auto file = open_ordinary(path);
  if (!file) return std::unexpected(std::move(file.error()));
  return chunk_reads([&file](std::span<std::byte> into) { return file->read_some(into); });
}

}  // namespace parimonde::ingest::chunks
