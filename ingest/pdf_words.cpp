/*
 * Walks UTF-8 text one character at a time with ICU's macros, which move a byte index forward or
 * back and hand over the character. The words and trimmed text returned are views into the
 * argument, so it must outlive them. Indexes are 32-bit, so a text must be under 2 GiB.
 */
#include "ingest/pdf_words.hpp"

#include <unicode/uchar.h>
#include <unicode/utf8.h>

#include "ingest/tidy.hpp"

namespace parimonde::ingest {
namespace {

const std::uint8_t* bytes(std::string_view text) {
  return reinterpret_cast<const std::uint8_t*>(text.data());
}

// ICU's macros give a negative value for ill-formed bytes, which therefore count as part of a
// word.
bool space(UChar32 c) { return c >= 0 && u_isUWhiteSpace(c); }

}  // namespace

std::string_view trim_space(std::string_view text) {
  const auto length = static_cast<std::int32_t>(text.size());
  std::int32_t start = 0;
  while (start < length) {
    std::int32_t i = start;
    UChar32 c;
    U8_NEXT(bytes(text), i, length, c);
    if (!space(c)) break;
    // Moves only past a character known to be white space, so the break leaves it on the first one
    // to keep.
    start = i;
  }
  return trim_end_space(text.substr(static_cast<std::size_t>(start)));
}

std::vector<std::string_view> split_words(std::string_view text) {
  std::vector<std::string_view> words;
  const auto length = static_cast<std::int32_t>(text.size());
  // Start of the open word, or -1 between words; a run of spaces thus adds no empty words.
  std::int32_t word = -1;
  for (std::int32_t i = 0; i < length;) {
    const std::int32_t at = i;
    UChar32 c;
    U8_NEXT(bytes(text), i, length, c);
    if (space(c)) {
      if (word >= 0) words.push_back(text.substr(word, at - word));
      word = -1;
    } else if (word < 0) {
      word = at;
    }
  }
  // A word that reaches the end has no space after it to close it: in "ab c", "c" is added here.
  if (word >= 0) words.push_back(text.substr(word));
  return words;
}

std::uint64_t code_points(std::string_view text) {
  const auto length = static_cast<std::int32_t>(text.size());
  std::uint64_t n = 0;
  for (std::int32_t i = 0; i < length; ++n) {
    UChar32 c;
    U8_NEXT(bytes(text), i, length, c);
  }
  return n;
}

bool ends_in_space(std::string_view text) {
  if (text.empty()) return false;
  std::int32_t i = static_cast<std::int32_t>(text.size());
  UChar32 c;
  U8_PREV(bytes(text), 0, i, c);
  return space(c);
}

}  // namespace parimonde::ingest
