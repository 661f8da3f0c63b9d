/*
 * Finds streams in the raw bytes of a file and measures how far they inflate. lost_object_offsets
 * picks the entries to check; lost_objects_inflate_too_far sorts their offsets, locates the data
 * by its keywords and has inflate_range decode it into a scratch buffer that is overwritten block
 * by block. All reading goes through one Pieces object, whose single buffer the next read
 * overwrites, so a piece must be used up before another is fetched.
 */
#include "ingest/documents/pdf_lost.hpp"

#include <unistd.h>

#include <algorithm>
#include <array>
#include <optional>
#include <string>
#include <string_view>

#include <zlib.h>

#include "ingest/documents/pdf_filters.hpp"

namespace parimonde::ingest {
namespace {

constexpr std::size_t kPiece = 1 << 20;

// Reads `file` piece by piece from a position; a read that fails ends the file there.
class Pieces {
 public:
  Pieces(const OpenFile& file, std::uint64_t length) : fd_(file.fd()), length_(length) {}
  std::uint64_t length() const { return length_; }

  // Up to kPiece bytes at `at` (fewer only at the end of the file).
  std::string_view at(std::uint64_t at) {
    buffer_.resize(kPiece);
    std::size_t got = 0;
    while (got < kPiece && at + got < length_) {
      const auto n = ::pread(fd_, buffer_.data() + got, kPiece - got, static_cast<off_t>(at + got));
      if (n < 0 && errno == EINTR) continue;
      if (n <= 0) {
        // Shortening the length makes later searches and loops stop here too, instead of trying
        // the failed read again.
        length_ = at + got;  // nothing more can be read
        break;
      }
      got += static_cast<std::size_t>(n);
    }
    return {buffer_.data(), got};
  }

  // The first occurrence of `word` wholly at or after `from`.
  std::optional<std::uint64_t> find(std::uint64_t from, std::string_view word) {
    while (from < length_) {
      const auto piece = at(from);
      if (piece.size() < word.size()) return std::nullopt;
      if (auto hit = piece.find(word); hit != std::string_view::npos) return from + hit;
      if (from + piece.size() >= length_) return std::nullopt;
      // The next piece overlaps this one by one byte less than the word, so a match cut by the
      // border is still found: for "stream", a full piece of 1048576 bytes advances by 1048571.
      from += piece.size() - (word.size() - 1);
    }
    return std::nullopt;
  }

 private:
  int fd_;
  std::uint64_t length_;
  std::string buffer_;
};

enum class Inflated { within, too_far, broken };

// Inflates [from, to) with zlib, stopping at the end of the compressed data; `out` is the
// decoded length.
Inflated inflate_range(Pieces& file, std::uint64_t from, std::uint64_t to, std::uint64_t cap,
                       std::uint64_t& out) {
  z_stream z{};
  if (inflateInit(&z) != Z_OK) return Inflated::broken;
  std::array<unsigned char, 65536> scratch;
  Inflated result = Inflated::within;
  out = 0;
  for (std::uint64_t at = from; at < to && result == Inflated::within;) {
    auto piece = file.at(at);
    if (piece.empty()) break;
    piece =
        piece.substr(0, static_cast<std::size_t>(std::min<std::uint64_t>(piece.size(), to - at)));
    at += piece.size();
    z.next_in = reinterpret_cast<Bytef*>(const_cast<char*>(piece.data()));
    z.avail_in = static_cast<uInt>(piece.size());
    int rc = Z_OK;
    // A filled block may mean that zlib holds more output, so the loop goes on even without input.
    // If nothing was left after all, inflate answers Z_BUF_ERROR, which is therefore not taken as
    // damage below.
    while (rc == Z_OK && (z.avail_in > 0 || z.avail_out == 0)) {
      z.next_out = scratch.data();
      z.avail_out = scratch.size();
      rc = inflate(&z, Z_NO_FLUSH);
      out += scratch.size() - z.avail_out;
      // Tested after each block, so the output runs past the cap by at most 65536 bytes.
      if (out > cap) {
        result = Inflated::too_far;
        break;
      }
    }
    if (result != Inflated::within) break;
    if (rc == Z_STREAM_END) break;
    if (rc != Z_OK && rc != Z_BUF_ERROR) result = Inflated::broken;
  }
  inflateEnd(&z);
  return result;
}

bool pdf_space(char c) { return c == ' ' || c == '\t' || c == '\n' || c == '\f' || c == '\r'; }

}  // namespace

std::vector<std::uint64_t> lost_object_offsets(const std::map<QPDFObjGen, QPDFXRefEntry>& xref,
                                               const std::set<QPDFObjGen>& loaded) {
  std::vector<std::uint64_t> offsets;
  // A negative offset is left out because the cast to unsigned would turn it into a huge position.
  for (const auto& [id, entry] : xref)
    if (entry.getType() == 1 && !loaded.contains(id) && entry.getOffset() >= 0)
      offsets.push_back(static_cast<std::uint64_t>(entry.getOffset()));
  return offsets;
}

bool lost_objects_inflate_too_far(const OpenFile& file, std::vector<std::uint64_t> offsets,
                                  std::uint64_t budget) {
  struct stat st {};
  if (offsets.empty() || ::fstat(file.fd(), &st) != 0) return false;
  Pieces pieces(file, static_cast<std::uint64_t>(st.st_size));
  // An offset past the end is cut to the end, where find has nothing to return; sorting then puts
  // it last, behind the usable ones.
  for (auto& o : offsets) o = std::min(o, pieces.length());
  std::ranges::sort(offsets);

  // Keywords found in file order: a later offset before a keyword already found shares it.
  std::vector<std::uint64_t> starts;
  std::optional<std::uint64_t> keyword;
  for (auto o : offsets) {
    // With a keyword at 200, offsets 100 and 150 share it, while 250 starts a new search.
    if (!keyword || *keyword < o) keyword = pieces.find(o, "stream");
    // The offsets ascend, so a search that fails here would fail for the later ones too.
    if (!keyword) break;
    const std::uint64_t after = *keyword + 6;
    if (starts.empty() || starts.back() != after) starts.push_back(after);
  }

  std::optional<std::uint64_t> end_keyword;
  bool no_end = false;
  for (auto start : starts) {
    std::uint64_t data = start;
    for (bool more = true; more && data < pieces.length();) {
      const auto piece = pieces.at(data);
      std::size_t i = 0;
      while (i < piece.size() && pdf_space(piece[i])) ++i;
      data += i;
      // Another piece is needed only when this one was white space throughout.
      more = i == piece.size() && !piece.empty();
    }
    // The data positions ascend as well, so an end found earlier is reused while it lies ahead,
    // and one failed search settles the matter for the later starts. Otherwise each start could
    // scan the rest of the file again.
    if (!no_end && (!end_keyword || *end_keyword < data)) {
      end_keyword = pieces.find(data, "endstream");
      no_end = !end_keyword;
    }
    const std::uint64_t end = no_end ? pieces.length() : *end_keyword;
    std::uint64_t decoded = 0;
    switch (inflate_range(pieces, data, end, std::min(budget, kPdfStreamCap), decoded)) {
      case Inflated::too_far:
        return true;
      case Inflated::within:
        // With the default budget, a stream of 100,000,000 bytes leaves 436,870,912 for those
        // after it.
        budget -= std::min(budget, decoded);
        break;
      case Inflated::broken:
        break;
    }
  }
  return false;
}

}  // namespace parimonde::ingest
