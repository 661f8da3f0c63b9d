#include "export/unicode.hpp"

#include <unicode/locid.h>
#include <unicode/uchar.h>
#include <unicode/unistr.h>

#include "support/utf8.hpp"

namespace parimonde::exporting::unicode {

bool alphabetic(char32_t c) {
  return u_hasBinaryProperty(static_cast<UChar32>(c), UCHAR_ALPHABETIC);
}

bool numeric(char32_t c) {
  return (U_GET_GC_MASK(static_cast<UChar32>(c)) & (U_GC_ND_MASK | U_GC_NL_MASK | U_GC_NO_MASK)) !=
         0;
}

bool white_space(char32_t c) { return u_isUWhiteSpace(static_cast<UChar32>(c)); }

bool alphanumeric(char32_t c) { return alphabetic(c) || numeric(c); }

std::string upper_first(std::string_view text) {
  if (text.empty()) return {};
  const auto first = support::decode_utf8(text, 0);
  std::string out;
  icu::UnicodeString(static_cast<UChar32>(first.code_point))
      .toUpper(icu::Locale::getRoot())
      .toUTF8String(out);
  out.append(text.substr(first.size));
  return out;
}

std::string_view trim_start(std::string_view text) {
  std::size_t i = 0;
  while (i < text.size()) {
    const auto c = support::decode_utf8(text, i);
    if (!white_space(c.code_point)) break;
    i += c.size;
  }
  return text.substr(i);
}

std::string_view trim(std::string_view text) {
  text = trim_start(text);
  std::size_t end = 0;  // just past the last character that is not white space
  for (std::size_t i = 0; i < text.size();) {
    const auto c = support::decode_utf8(text, i);
    i += c.size;
    if (!white_space(c.code_point)) end = i;
  }
  return text.substr(0, end);
}

std::vector<std::string_view> words(std::string_view text) {
  std::vector<std::string_view> out;
  std::size_t start = std::string_view::npos;
  for (std::size_t i = 0; i < text.size();) {
    const auto c = support::decode_utf8(text, i);
    if (white_space(c.code_point)) {
      if (start != std::string_view::npos) out.push_back(text.substr(start, i - start));
      start = std::string_view::npos;
    } else if (start == std::string_view::npos) {
      start = i;
    }
    i += c.size;
  }
  if (start != std::string_view::npos) out.push_back(text.substr(start));
  return out;
}

std::string joined_words(std::string_view text) {
  std::string out;
  for (const std::string_view w : words(text)) {
    if (!out.empty()) out += ' ';
    out.append(w);
  }
  return out;
}

}  // namespace parimonde::exporting::unicode
