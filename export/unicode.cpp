/*
 * Each test looks the code point up in ICU's property tables, so the answers do not depend on the
 * C locale.
 */
#include "export/unicode.hpp"

#include <unicode/uchar.h>

namespace parimonde::exporting::unicode {

bool alphabetic(char32_t c) {
  return u_hasBinaryProperty(static_cast<UChar32>(c), UCHAR_ALPHABETIC);
}

bool numeric(char32_t c) {
  return (U_GET_GC_MASK(static_cast<UChar32>(c)) & (U_GC_ND_MASK | U_GC_NL_MASK | U_GC_NO_MASK)) !=
         0;
}

bool alphanumeric(char32_t c) { return alphabetic(c) || numeric(c); }

}  // namespace parimonde::exporting::unicode
