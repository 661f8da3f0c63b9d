#include "command/white_space.hpp"

#include <cstdint>

#include <unicode/uchar.h>
#include <unicode/utf8.h>

namespace parimonde::command {

std::string_view trim_white(std::string_view text) {
  const auto* s = reinterpret_cast<const std::uint8_t*>(text.data());
  const auto length = static_cast<std::int64_t>(text.size());
  std::int64_t first = -1, end = 0;
  for (std::int64_t i = 0; i < length;) {
    const std::int64_t at = i;
    UChar32 c;
    U8_NEXT(s, i, length, c);
    if (c >= 0 && u_isUWhiteSpace(c)) continue;
    if (first < 0) first = at;
    end = i;
  }
  if (first < 0) return text.substr(0, 0);
  return text.substr(static_cast<std::size_t>(first), static_cast<std::size_t>(end - first));
}

bool blank(std::string_view text) { return trim_white(text).empty(); }

}  // namespace parimonde::command
