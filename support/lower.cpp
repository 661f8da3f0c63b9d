/*
 * Takes UTF-8 through ICU's UTF-16 string and back, lower-casing under the root locale so the
 * user's language changes nothing.
 */
#include "interpret/lower.hpp"

#include <unicode/locid.h>
#include <unicode/unistr.h>

namespace parimonde::interpret {

std::string lower(std::string_view text) {
  std::string out;
  icu::UnicodeString::fromUTF8(icu::StringPiece(text.data(), static_cast<int32_t>(text.size())))
      .toLower(icu::Locale::getRoot())
      .toUTF8String(out);
  return out;
}

}  // namespace parimonde::interpret
