// The records of a legacy Excel workbook stream (BIFF5 and BIFF8): the record iterator with
// its CONTINUE pieces, little-endian fields, and the strings the records carry, decoded in
// the workbook's code page. Shared by the cost walk and the cell reader, so that both see
// the same records and the same text.
#pragma once

#include <cstdint>
#include <expected>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "support/result.hpp"

namespace parimonde::ingest::biff {

// The failure kinds of the walk: the first six refuse the workbook, the last two give no
// verdict.
enum class BiffError {
  Overclaimed,
  TooMuchText,
  TooMuchFormulaText,
  TooMuchFormulaWork,
  TooManySheets,
  TooManyPieces,
  Unrecognised,
  Malformed,
};

inline constexpr std::size_t kMaxPieces = 16'384;

inline std::uint16_t u16_at(std::string_view b, std::size_t at) {
  return static_cast<std::uint16_t>(static_cast<unsigned char>(b[at]) |
                                    static_cast<unsigned char>(b[at + 1]) << 8);
}
inline std::uint32_t u32_at(std::string_view b, std::size_t at) {
  return u16_at(b, at) | static_cast<std::uint32_t>(u16_at(b, at + 2)) << 16;
}
inline std::uint8_t u8_at(std::string_view b, std::size_t at) {
  return static_cast<std::uint8_t>(b[at]);
}

struct Record {
  std::uint16_t type = 0;
  std::string_view body;
  std::span<const std::string_view> pieces;  // the bodies of the CONTINUE records after it
};

// Records from `from` of `bytes`. Views stay valid while `bytes` lives; the pieces only until
// the next call.
class Records {
 public:
  Records(std::string_view bytes, std::size_t from) : bytes_(bytes), pos_(from) {}
  // The next record; nothing at the end; Unrecognised for a cut record, TooManyPieces past
  // 16,384 CONTINUE pieces. After a failure the iteration is over.
  support::Result<std::optional<Record>, BiffError> next();
  std::size_t position() const { return pos_; }

 private:
  std::string_view bytes_;
  std::size_t pos_;
  bool done_ = false;
  std::vector<std::string_view> pieces_;
};

// The encoding strings are read in: at first UTF-16LE, as a CODEPAGE record may change.
struct CodePage {
  std::string encoding = "UTF-16LE";
  bool utf16() const { return encoding == "UTF-16LE" || encoding == "UTF-16BE"; }
};

// The encoding a Windows code page number names; nothing for a number not known here.
std::optional<std::string> encoding_of_code_page(std::uint16_t number);

// Decodes at most `wanted` characters from `bytes` onto `out` (UTF-8): BIFF8 one byte a
// character (U+0000..U+00FF) or, `wide`, UTF-16LE; BIFF5 bytes in the code page, one byte
// counted a character. The characters taken and the bytes consumed.
struct Decoded {
  std::uint64_t characters = 0;
  std::size_t bytes = 0;
};
Decoded decode_to(std::string& out, const CodePage& page, bool biff8, std::string_view bytes,
                  std::uint64_t wanted, bool wide);

// What room a text of `claimed` characters decoding to `length` UTF-8 bytes takes.
std::uint64_t capacity(std::uint64_t claimed, std::uint64_t length);
// The same grown after one more piece of a text decoded in several.
std::uint64_t grown(std::uint64_t capacity, std::uint64_t length);

// A cell string (LABEL, RSTRING, STRING): its text and claimed count; nothing when malformed.
struct CellString {
  std::string text;
  std::uint64_t claimed = 0;
};
std::optional<CellString> cell_string(std::string_view body, const CodePage& page, bool biff8);
// Its cost for the walk: capacity + 24; nothing when malformed.
std::optional<std::uint64_t> unicode_string(std::string_view body, const CodePage& page,
                                            bool biff8);

// The strings of an SST record and its pieces, each handed to `each(text, capacity)` in order;
// false when the record is malformed.
template <class Each>
bool shared_strings(const Record& sst, Each&& each);

namespace detail {
struct SstCursor {
  const Record& record;
  std::size_t piece = 0;  // 0: the body, k: pieces[k - 1]
  std::size_t at = 8;
  std::string_view current() const { return piece == 0 ? record.body : record.pieces[piece - 1]; }
  bool next_piece() {
    if (piece >= record.pieces.size()) return false;
    ++piece;
    at = 0;
    return true;
  }
};
// One string from the cursor; false when malformed.
bool next_shared_string(SstCursor& cursor, std::string& text, std::uint64_t& capacity);
}  // namespace detail

template <class Each>
bool shared_strings(const Record& sst, Each&& each) {
  if (sst.body.size() < 8) return false;
  detail::SstCursor cursor{sst};
  std::string text;
  for (;;) {
    while (cursor.at >= cursor.current().size()) {
      if (!cursor.next_piece()) return true;
    }
    std::uint64_t room = 0;
    text.clear();
    if (!detail::next_shared_string(cursor, text, room)) return false;
    each(text, room);
  }
}

}  // namespace parimonde::ingest::biff
