#include "ingest/white_space.hpp"

#include <cstdint>

#include <unicode/uchar.h>
#include <unicode/utf8.h>

namespace parimonde::ingest {
namespace {

// The length of the white-space character at `at`, or 0 when there is none there.
std::size_t white_at(std::string_view text, std::size_t at) {
  const auto* s = reinterpret_cast<const uint8_t*>(text.data());
  std::int64_t i = static_cast<std::int64_t>(at);
  const auto length = static_cast<std::int64_t>(text.size());
  UChar32 c;
  U8_NEXT(s, i, length, c);
  if (c < 0 || !u_isUWhiteSpace(c)) return 0;
  return static_cast<std::size_t>(i) - at;
}

// The start of the character that ends just before `end`.
std::size_t back_one(std::string_view text, std::size_t end) {
  std::size_t at = end - 1;
  while (at > 0 && end - at < 4 && (static_cast<unsigned char>(text[at]) & 0xC0) == 0x80) --at;
  return at;
}

}  // namespace

std::string_view trim_end_white(std::string_view text) {
  std::size_t end = text.size();
  while (end > 0) {
    const std::size_t at = back_one(text, end);
    if (white_at(text, at) != end - at) break;
    end = at;
  }
  return text.substr(0, end);
}

std::string_view trim_white(std::string_view text) {
  std::size_t start = 0;
  while (start < text.size()) {
    const std::size_t n = white_at(text, start);
    if (n == 0) break;
    start += n;
  }
  return trim_end_white(text.substr(start));
}

std::vector<std::string_view> words(std::string_view text) {
  std::vector<std::string_view> out;
  std::size_t i = 0, word = std::string_view::npos;
  while (i < text.size()) {
    const std::size_t n = white_at(text, i);
    if (n > 0) {
      if (word != std::string_view::npos) out.push_back(text.substr(word, i - word));
      word = std::string_view::npos;
      i += n;
    } else {
      if (word == std::string_view::npos) word = i;
      ++i;
    }
  }
  if (word != std::string_view::npos) out.push_back(text.substr(word));
  return out;
}

}  // namespace parimonde::ingest
