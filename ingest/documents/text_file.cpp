/*
 * Reads a whole text file up to a size cap and turns its bytes into UTF-8. The bytes are read
 * first and decoded afterwards, with the decoder chosen by the byte order mark, or by trying UTF-8
 * and then windows-1252 where there is none. Failures travel as an Opened holding a refusal, so a
 * caller gets either the text or the reason there is none. The cap is checked on the reported size
 * and again on the bytes read, since the two can differ.
 */
#include "ingest/documents/text_file.hpp"

#include <sys/stat.h>

#include <array>
#include <limits>

#include <fmt/format.h>
#include <unicode/utf16.h>
#include <unicode/utf8.h>

#include "ingest/path_names.hpp"
#include "ingest/vetted.hpp"
#include "support/utf8.hpp"

namespace parimonde::ingest {
namespace {

constexpr std::uint64_t kMiB = 1'048'576;
// U+FFFD, the replacement character, in UTF-8.
constexpr std::string_view kReplacement = "\xEF\xBF\xBD";

// Windows-1252's bytes 80 to 9F; the five it leaves unassigned stand for themselves.
constexpr std::array<char16_t, 32> kHigh = {
    0x20AC, 0x0081, 0x201A, 0x0192, 0x201E, 0x2026, 0x2020, 0x2021, 0x02C6, 0x2030, 0x0160,
    0x2039, 0x0152, 0x008D, 0x017D, 0x008F, 0x0090, 0x2018, 0x2019, 0x201C, 0x201D, 0x2022,
    0x2013, 0x2014, 0x02DC, 0x2122, 0x0161, 0x203A, 0x0153, 0x009D, 0x017E, 0x0178};

Opened unreadable(const support::IoError& e) {
  return Opened::refused(fmt::format("could not be read: {}", e.message()));
}

// Copies valid UTF-8 sequences unchanged and reads any other byte as windows-1252, so a file that
// mixes the two keeps both: E2 82 AC stays a euro sign and a lone 80 becomes one.
std::string utf8_or_1252(std::string_view bytes) {
  std::string out;
  out.reserve(bytes.size());
  const auto* s = reinterpret_cast<const std::uint8_t*>(bytes.data());
  const auto length = static_cast<std::int64_t>(bytes.size());
  for (std::int64_t i = 0; i < length;) {
    const std::int64_t start = i;
    UChar32 c;
    U8_NEXT(s, i, length, c);
    if (c < 0) {
      support::append_utf8(out, static_cast<UChar32>(windows_1252(s[start])));
      // U8_NEXT may have moved past several bytes of a broken sequence. Going back to the second
      // one lets each be read by itself: E2 82 at the end of the text gives two characters.
      i = start + 1;
    } else {
      out.append(
          bytes.substr(static_cast<std::size_t>(start), static_cast<std::size_t>(i - start)));
    }
  }
  return out;
}

}  // namespace

// Outside 80 to 9F a windows-1252 byte equals its code point, so it is returned as it is.
char32_t windows_1252(std::uint8_t b) {
  return b >= 0x80 && b <= 0x9F ? static_cast<char32_t>(kHigh[b - 0x80]) : b;
}

// Expects the byte order mark to be cut off already, as it would otherwise be decoded like any
// other unit.
std::string utf16_text(std::string_view bytes, bool big_endian) {
  std::string out;
  // A two-byte unit takes at most three bytes in UTF-8, and a surrogate pair takes four for its
  // four, so half as much again holds all whole units.
  out.reserve(bytes.size() + bytes.size() / 2);
  const auto* b = reinterpret_cast<const std::uint8_t*>(bytes.data());
  const std::size_t units = bytes.size() / 2;
  auto unit = [&](std::size_t k) -> char16_t {
    const std::uint8_t hi = big_endian ? b[2 * k] : b[2 * k + 1];
    const std::uint8_t lo = big_endian ? b[2 * k + 1] : b[2 * k];
    return static_cast<char16_t>(hi << 8 | lo);
  };
  for (std::size_t k = 0; k < units; ++k) {
    const char16_t u = unit(k);
    // A lead is joined only to a trail right behind it, and the extra step passes over that trail.
    // After an unpaired lead the next unit is still read for itself.
    if (U16_IS_LEAD(u) && k + 1 < units && U16_IS_TRAIL(unit(k + 1))) {
      support::append_utf8(out, U16_GET_SUPPLEMENTARY(u, unit(k + 1)));
      ++k;
    } else if (U16_IS_SURROGATE(u)) {
      out += kReplacement;
    } else {
      support::append_utf8(out, u);
    }
  }
  // A last odd byte cannot form a unit, so one replacement character stands for it.
  if (bytes.size() % 2 != 0) out += kReplacement;
  return out;
}

Opened text_cap_refusal(std::uint64_t size) {
  return Opened::refused(fmt::format(
      "this file is {} MB of text, which is more than this will read at once, so nothing has "
      "been taken from it. A file that size has usually been generated rather than written; "
      "keeping only the part being compared brings it within reach.",
      size / kMiB));
}

// Reads from the current position and returns up to one byte more than the cap. A result longer
// than the cap thus means that the file goes on.
support::IoResult<std::string> read_up_to(OpenFile& file, std::uint64_t cap) {
  // For the largest value, cap + 1 would wrap to 0 and nothing would be read.
  const std::uint64_t limit = cap == std::numeric_limits<std::uint64_t>::max() ? cap : cap + 1;
  std::string out;
  // Room for the whole of a regular file at once: grown chunk by chunk, a model of tens of
  // megabytes was copied and faulted in several times over while every page waited for it.
  if (auto st = file.status(); st && S_ISREG(st->st_mode) && st->st_size > 0)
    out.reserve(static_cast<std::size_t>(
        std::min<std::uint64_t>(limit, static_cast<std::uint64_t>(st->st_size) + 1)));
  constexpr std::size_t kChunk = 1 << 16;
  while (out.size() < limit) {
    const std::size_t want =
        static_cast<std::size_t>(std::min<std::uint64_t>(kChunk, limit - out.size()));
    const std::size_t had = out.size();
    // The string is grown to make room for the read, then cut back to what came, since a read may
    // give less than was asked.
    out.resize(had + want);
    auto got = file.read_some(std::as_writable_bytes(std::span(out).subspan(had)));
    if (!got) return std::unexpected(got.error());
    out.resize(had + *got);
    // Only zero bytes mean the end of the file; after a short read the loop goes on.
    if (*got == 0) break;
  }
  return out;
}

support::Result<std::string, Opened> read_bytes(const std::filesystem::path& path) {
  struct stat st {};
  if (::stat(path.c_str(), &st) != 0) return std::unexpected(unreadable(support::IoError::last()));
  // The type is checked before the open, so directories, fifos and devices get this message, and a
  // fifo is not opened here.
  if (!S_ISREG(st.st_mode)) return std::unexpected(Opened::refused(NOT_ORDINARY));
  if (static_cast<std::uint64_t>(st.st_size) > kTextCap) {
    return std::unexpected(text_cap_refusal(static_cast<std::uint64_t>(st.st_size)));
  }
  auto file = open_ordinary(path);
  if (!file) return std::unexpected(unreadable(file.error()));
  auto bytes = read_up_to(*file, kTextCap);
  if (!bytes) return std::unexpected(unreadable(bytes.error()));
  // The file may have grown since its size was taken, or report a size of zero as many under /proc
  // do. Reading stopped one byte past the cap, so the true size is unknown and the message uses
  // that figure.
  if (bytes->size() > kTextCap) return std::unexpected(text_cap_refusal(kTextCap + 1));
  return std::move(*bytes);
}

std::string decode_text(std::string_view bytes) {
  // With this mark the text is held to be UTF-8, so bad bytes are replaced and not read as
  // windows-1252. In all three marked cases the mark itself is cut off and does not reach the
  // text.
  if (bytes.starts_with("\xEF\xBB\xBF")) return support::lossy_text(bytes.substr(3));
  if (bytes.starts_with("\xFE\xFF")) return utf16_text(bytes.substr(2), true);
  if (bytes.starts_with("\xFF\xFE")) return utf16_text(bytes.substr(2), false);
  return utf8_or_1252(bytes);
}

support::Result<std::string, Opened> read_text(const std::filesystem::path& path) {
  auto bytes = read_bytes(path);
  if (!bytes) return std::unexpected(std::move(bytes.error()));
  return decode_text(*bytes);
}

}  // namespace parimonde::ingest
