/*
 * Text is cleaned in one forward pass: tidy cuts off a line, trims it with trim_end_space and
 * appends it if anything is left.
 */
#include "ingest/tidy.hpp"

#include <cstdint>

#include <unicode/uchar.h>
#include <unicode/utf8.h>

namespace parimonde::ingest {

std::string_view trim_end_space(std::string_view text) {
  const auto* s = reinterpret_cast<const std::uint8_t*>(text.data());
  std::int32_t end = static_cast<std::int32_t>(text.size());
  while (end > 0) {
    std::int32_t i = end;
    UChar32 c;
    U8_PREV(s, 0, i, c);
    // U8_PREV gives a negative value for bytes that are not UTF-8, which ends the trimming and
    // keeps them.
    if (c < 0 || !u_isUWhiteSpace(c)) break;
    end = i;
  }
  return text.substr(0, static_cast<std::size_t>(end));
}

std::string tidy(std::string_view text) {
  std::string out;
  out.reserve(text.size() + 1);
  bool blank_since = false;
  while (!text.empty()) {
    const auto nl = text.find('\n');
    std::string_view line = text.substr(0, nl);
    text = nl == std::string_view::npos ? std::string_view{} : text.substr(nl + 1);
    if (nl != std::string_view::npos && line.ends_with('\r')) line.remove_suffix(1);
    line = trim_end_space(line);
    if (line.empty()) {
      blank_since = true;
      continue;
    }
    // Breaks go before a kept line, so blank lines at the start or end leave nothing:
    // "\na\n\n\nb\n\n" becomes "a\n\nb\n".
    if (!out.empty()) out += blank_since ? "\n\n" : "\n";
    out += line;
    blank_since = false;
  }
  out += '\n';
  return out;
}

}  // namespace parimonde::ingest
