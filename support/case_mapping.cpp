/*
 * Maps case through ICU under the root locale, so the user's language settings never change a
 * result. Both functions decode UTF-8, map the characters and append the mapped text to `out` as
 * UTF-8.
 */
#include "support/case_mapping.hpp"

#include <unicode/locid.h>
#include <unicode/unistr.h>

#include "support/utf8.hpp"

namespace parimonde::support {

std::string lower(std::string_view text) {
  std::string out;
  icu::UnicodeString::fromUTF8(icu::StringPiece(text.data(), static_cast<int32_t>(text.size())))
      .toLower(icu::Locale::getRoot())
      .toUTF8String(out);
  return out;
}

std::string upper_first(std::string_view text) {
  if (text.empty()) return {};
  const Utf8Char first = decode_utf8(text, 0);
  std::string out;
  icu::UnicodeString(static_cast<UChar32>(first.code_point))
      .toUpper(icu::Locale::getRoot())
      .toUTF8String(out);
  // Appended byte for byte, after a mapping that may have grown: "ßa" gives "SSa".
  out.append(text.substr(first.size));
  return out;
}

}  // namespace parimonde::support
