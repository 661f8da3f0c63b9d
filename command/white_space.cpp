/*
 * Decodes UTF-8 one character at a time and asks ICU about each, to trim a text or to tell whether
 * it holds anything visible.
 */
#include "command/white_space.hpp"

#include <unicode/uchar.h>

#include "support/utf8.hpp"

namespace parimonde::command {

std::string_view trim_white(std::string_view text) {
  // A `first` equal to the size means that no visible character has been met yet.
  std::size_t first = text.size(), end = 0;
  for (std::size_t i = 0; i < text.size();) {
    const support::Utf8Char ch = support::decode_utf8(text, i);
    if (!ch.valid || !u_isUWhiteSpace(static_cast<UChar32>(ch.code_point))) {
      if (first == text.size()) first = i;
      end = i + ch.size;
    }
    i += ch.size;
  }
  if (end == 0) return text.substr(0, 0);
  return text.substr(first, end - first);
}

bool blank(std::string_view text) {
  for (std::size_t i = 0; i < text.size();) {
    const support::Utf8Char ch = support::decode_utf8(text, i);
    const auto c = static_cast<UChar32>(ch.code_point);
    // Wider than trimming: a lone U+0001 survives trim_white but is blank here.
    if (!ch.valid || !(u_isUWhiteSpace(c) || u_charType(c) == U_CONTROL_CHAR)) return false;
    i += ch.size;
  }
  return true;
}

}  // namespace parimonde::command
