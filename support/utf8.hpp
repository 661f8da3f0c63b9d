// UTF-8 as the whole tree reads it. A well-formed character is one of Unicode's
// well-formed byte sequences: no overlong form, no surrogate, nothing above U+10FFFF.
// Bytes that are not are taken as the longest broken starts of a character (at least one
// byte each, Unicode's "maximal subparts"); a reader that replaces them puts one U+FFFD
// for each.
#pragma once

#include <cstddef>
#include <string>
#include <string_view>

namespace parimonde::support {

struct Utf8Char {
  char32_t code_point = 0;  // U+FFFD when not valid
  std::size_t size = 0;     // bytes taken, at least 1
  bool valid = false;
};

// The character starting at byte `i` (< s.size()).
Utf8Char decode_utf8(std::string_view s, std::size_t i);
bool valid_utf8(std::string_view s);
// `s` with each broken part (as decode_utf8 takes them) replaced by U+FFFD.
std::string replace_invalid_utf8(std::string_view s);
// The UTF-8 bytes of `code_point` (at most U+10FFFF).
void append_utf8(std::string& out, char32_t code_point);

}  // namespace parimonde::support
