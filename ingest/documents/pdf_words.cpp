/*
 * Steps through UTF-8 with ICU's macros, which yield a negative value for an ill-formed sequence
 * and still move on.
 */
#include "ingest/documents/pdf_words.hpp"

#include <unicode/uchar.h>
#include <unicode/utf8.h>

namespace parimonde::ingest {
namespace {

const std::uint8_t* bytes(std::string_view text) {
  return reinterpret_cast<const std::uint8_t*>(text.data());
}

// The sign test keeps the negative value of an ill-formed sequence away from the ICU lookup.
bool space(UChar32 c) { return c >= 0 && u_isUWhiteSpace(c); }

}  // namespace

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
