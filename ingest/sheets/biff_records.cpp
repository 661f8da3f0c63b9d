/*
 * Steps through a workbook stream record by record and turns the strings inside into UTF-8. next()
 * joins a record with the CONTINUE bodies after it as views into the stream, copying no bytes.
 * Text goes through decode_to(), which picks UTF-16, one byte a character or an ICU converter;
 * cell strings and shared strings are both built on it. Alongside the text, capacity() and grown()
 * work out the room it is charged for.
 */
#include "ingest/sheets/biff_records.hpp"

#include <unicode/ucnv.h>

#include <algorithm>
#include <bit>
#include <map>
#include <memory>

#include "ingest/path_names.hpp"
#include "support/result.hpp"
#include "support/utf8.hpp"

namespace parimonde::ingest::biff {
namespace {

constexpr std::uint16_t kContinue = 0x003C;

// An odd last byte is dropped. A surrogate pair becomes one code point: D83D DE00 gives 0x10000 +
// (0x3D << 10) + 0x200 = U+1F600. A half without its partner becomes U+FFFD, so the output stays
// valid UTF-8.
void utf16_to(std::string& out, std::string_view bytes, bool little) {
  const std::size_t n = bytes.size() / 2;
  for (std::size_t i = 0; i < n; ++i) {
    auto unit = [&](std::size_t k) -> char32_t {
      const auto a = static_cast<unsigned char>(bytes[2 * k]);
      const auto b = static_cast<unsigned char>(bytes[2 * k + 1]);
      return little ? (a | b << 8) : (b | a << 8);
    };
    const char32_t u = unit(i);
    if (u >= 0xD800 && u < 0xDC00 && i + 1 < n) {
      const char32_t v = unit(i + 1);
      if (v >= 0xDC00 && v < 0xE000) {
        support::append_utf8(out, 0x10000 + ((u - 0xD800) << 10) + (v - 0xDC00));
        ++i;
        continue;
      }
    }
    support::append_utf8(out, u >= 0xD800 && u < 0xE000 ? 0xFFFD : u);
  }
}

void latin1_to(std::string& out, std::string_view bytes) {
  for (char c : bytes) support::append_utf8(out, static_cast<unsigned char>(c));
}

struct CloseConverter {
  void operator()(UConverter* c) const { ucnv_close(c); }
};

// One converter per encoding and thread.
UConverter* converter(const std::string& encoding) {
  thread_local std::map<std::string, std::unique_ptr<UConverter, CloseConverter>> open;
  auto& slot = open[encoding];
  if (!slot) {
    UErrorCode status = U_ZERO_ERROR;
    slot.reset(ucnv_open(encoding.c_str(), &status));
    // An encoding ICU cannot open leaves its slot null: the caller falls back to Latin-1, and a
    // later call tries again.
    if (U_FAILURE(status)) slot.reset();
  }
  return slot.get();
}

void convert_to(std::string& out, std::string_view bytes, const std::string& encoding) {
  using namespace std::string_view_literals;
  // A byte order mark in the string itself overrides the code page and is left out of the text.
  if (bytes.starts_with("\xEF\xBB\xBF"sv)) {
    out += support::lossy_text(bytes.substr(3));
    return;
  }
  if (bytes.starts_with("\xFF\xFE"sv)) return utf16_to(out, bytes.substr(2), true);
  if (bytes.starts_with("\xFE\xFF"sv)) return utf16_to(out, bytes.substr(2), false);
  UConverter* c = converter(encoding);
  if (!c) return latin1_to(out, bytes);
  ucnv_reset(c);
  std::u16string wide(bytes.size() * 2 + 2, u'\0');
  UErrorCode status = U_ZERO_ERROR;
  const int32_t n = ucnv_toUChars(c, wide.data(), static_cast<int32_t>(wide.size()), bytes.data(),
                                  static_cast<int32_t>(bytes.size()), &status);
  // Nothing has been added to `out` yet, so after a failure the whole string can be read again as
  // Latin-1.
  if (U_FAILURE(status)) return latin1_to(out, bytes);
  std::string units(reinterpret_cast<const char*>(wide.data()), static_cast<std::size_t>(n) * 2);
  // ICU writes its units in host byte order, so the bytes are read back in that order.
  utf16_to(out, units, std::endian::native == std::endian::little);
}

}  // namespace

support::Result<std::optional<Record>, BiffError> Records::next() {
  if (done_ || pos_ >= bytes_.size()) {
    done_ = true;
    return std::optional<Record>();
  }
  auto fail = [&](BiffError e) {
    done_ = true;
    return std::unexpected(e);
  };
  const std::size_t left = bytes_.size() - pos_;
  if (left < 4) return fail(BiffError::Unrecognised);
  const std::uint16_t type = u16_at(bytes_, pos_);
  const std::uint16_t length = u16_at(bytes_, pos_ + 2);
  if (left < std::size_t{length} + 4) return fail(BiffError::Unrecognised);
  const std::string_view body = bytes_.substr(pos_ + 4, length);
  pos_ += 4 + length;
  pieces_.clear();
  // Five bytes are asked for, so a bare four-byte CONTINUE header at the very end is not joined
  // here; the next call deals with it.
  while (bytes_.size() - pos_ >= 5 && u16_at(bytes_, pos_) == kContinue) {
    const std::uint16_t n = u16_at(bytes_, pos_ + 2);
    if (bytes_.size() - pos_ < std::size_t{n} + 4) return fail(BiffError::Unrecognised);
    if (pieces_.size() >= kMaxPieces) return fail(BiffError::TooManyPieces);
    pieces_.push_back(bytes_.substr(pos_ + 4, n));
    pos_ += 4 + n;
  }
  return Record{type, body, pieces_};
}

std::optional<std::string> encoding_of_code_page(std::uint16_t number) {
  switch (number) {
    case 367:
      return "US-ASCII";
    case 1200:
      return "UTF-16LE";
    case 1201:
      return "UTF-16BE";
    case 65001:
      return "UTF-8";
    case 32768:
    case 10000:
      return "macintosh";
    case 32769:
      return "windows-1252";
    case 10006:
      return "x-mac-greek";
    case 10007:
      return "x-mac-cyrillic";
    case 10029:
      return "x-mac-centraleurroman";
    case 10079:
      return "x-mac-icelandic";
    case 10081:
      return "x-mac-turkish";
    case 20866:
      return "KOI8-R";
    case 21866:
      return "KOI8-U";
    case 874:
      return "windows-874";
    case 932:
      return "windows-932";
    case 936:
      return "windows-936";
    case 949:
      return "windows-949";
    case 950:
      return "windows-950";
    case 1361:
      return "ibm-1363";  // Johab is not carried; its Korean neighbour decodes most of it
    default:
      break;
  }
  if (number >= 1250 && number <= 1258) return "windows-" + std::to_string(number);
  if ((number >= 28591 && number <= 28599) || number == 28603 || number == 28605) {
    return "ISO-8859-" + std::to_string(number - 28590);
  }
  switch (number) {
    case 437:
    case 720:
    case 737:
    case 775:
    case 850:
    case 852:
    case 855:
    case 857:
    case 858:
    case 860:
    case 861:
    case 862:
    case 863:
    case 864:
    case 865:
    case 866:
    case 869:
      return "cp" + std::to_string(number);
    default:
      return std::nullopt;
  }
}

Decoded decode_to(std::string& out, const CodePage& page, bool biff8, std::string_view bytes,
                  std::uint64_t wanted, bool wide) {
  if (biff8 && wide) {
    // `wanted` counts 16-bit units here, so a surrogate pair uses up two; a short body gives fewer
    // than asked.
    const std::size_t k =
        static_cast<std::size_t>(std::min<std::uint64_t>(wanted, bytes.size() / 2));
    utf16_to(out, bytes.substr(0, 2 * k), true);
    return {k, 2 * k};
  }
  const std::size_t k = static_cast<std::size_t>(std::min<std::uint64_t>(wanted, bytes.size()));
  // BIFF5 stores single bytes, so a UTF-16 page, the default included, cannot apply to it and the
  // bytes are widened as Latin-1.
  if (biff8 || page.utf16()) {
    latin1_to(out, bytes.substr(0, k));
  } else {
    convert_to(out, bytes.substr(0, k), page.encoding);
  }
  return {k, k};
}

// Text that fits keeps the claimed room; otherwise the room is the largest of 8, twice the claim
// and the length. Claimed 5 and length 9 give 10; claimed 3 and length 4 give 8. Doubling stops at
// the 64-bit maximum instead of wrapping.
std::uint64_t capacity(std::uint64_t claimed, std::uint64_t length) {
  if (length <= claimed) return claimed;
  return std::max(
      {std::uint64_t{8}, claimed > (UINT64_MAX >> 1) ? UINT64_MAX : 2 * claimed, length});
}

std::uint64_t grown(std::uint64_t room, std::uint64_t length) {
  if (length <= room) return room;
  return std::max({std::uint64_t{8}, room > (UINT64_MAX >> 1) ? UINT64_MAX : 2 * room, length});
}

std::optional<CellString> cell_string(std::string_view body, const CodePage& page, bool biff8) {
  CellString s;
  if (biff8) {
    // A BIFF8 empty string may leave out its flags byte, so two zero bytes are valid; any other
    // string needs the third byte.
    if (body.size() == 2 && u16_at(body, 0) == 0) return s;
    if (body.size() <= 2) return std::nullopt;
    s.claimed = u16_at(body, 0);
    decode_to(s.text, page, true, body.substr(3), s.claimed, u8_at(body, 2) & 1);
  } else {
    if (body.size() <= 1) return std::nullopt;
    s.claimed = u16_at(body, 0);
    decode_to(s.text, page, false, body.substr(2), s.claimed, false);
  }
  return s;
}

std::optional<std::uint64_t> unicode_string(std::string_view body, const CodePage& page,
                                            bool biff8) {
  const auto s = cell_string(body, page, biff8);
  if (!s) return std::nullopt;
  return capacity(s->claimed, s->text.size()) + 24;
}

namespace detail {

// Appends one string to `text` and leaves the cursor just past its formatting data. The caller
// clears `text` first. The header fields must lie whole in the current piece; the characters and
// the trailing data may run on into later ones.
bool next_shared_string(SstCursor& c, std::string& text, std::uint64_t& room) {
  std::string_view piece = c.current();
  if (piece.size() - c.at < 3) return false;
  const std::uint64_t n = u16_at(piece, c.at);
  const std::uint8_t flags = u8_at(piece, c.at + 2);
  c.at += 3;
  std::uint64_t runs = 0, extended = 0;
  if (flags & 0x08) {
    if (piece.size() - c.at < 2) return false;
    runs = std::uint64_t{u16_at(piece, c.at)} * 4;
    c.at += 2;
  }
  if (flags & 0x04) {
    if (piece.size() - c.at < 4) return false;
    // A negative count skips nothing.
    const auto count = static_cast<std::int32_t>(u32_at(piece, c.at));
    extended = count < 0 ? 0 : static_cast<std::uint64_t>(count);
    c.at += 4;
  }
  const CodePage latin;  // BIFF8 strings never go through the code page
  bool wide = flags & 1;
  std::uint64_t left = n;
  room = n;
  for (;;) {
    const auto d = decode_to(text, latin, true, piece.substr(c.at), left, wide);
    c.at += d.bytes;
    left -= d.characters;
    if (left == 0) break;
    if (!c.next_piece()) return false;
    piece = c.current();
    if (piece.empty()) return false;
    // Growth is applied piece by piece because the steps matter: a claim of 10 with 12 bytes after
    // one piece and 25 after the next gives 20, then 40, while a single step to 25 bytes would
    // give 25.
    room = grown(room, text.size());
    // Each continued part of the characters opens with its own flags byte, so the width can change
    // in the middle of a string.
    wide = u8_at(piece, 0) & 1;
    c.at = 1;
  }
  room = grown(room, text.size());
  // Run and extended data have no flags byte at a piece boundary, so the skip resumes at offset 0,
  // where next_piece() left the cursor.
  for (std::uint64_t skip = runs + extended; skip > 0;) {
    const std::uint64_t here = std::min<std::uint64_t>(skip, c.current().size() - c.at);
    c.at += here;
    skip -= here;
    if (skip > 0 && !c.next_piece()) return false;
  }
  return true;
}

}  // namespace detail
}  // namespace parimonde::ingest::biff
