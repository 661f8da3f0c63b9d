// Hexadecimal digits as the readers of escapes and references take them.
#pragma once

#include <optional>
#include <string_view>

namespace parimonde::support {

// The value of a hexadecimal digit, or -1.
inline int hex_digit(char c) {
  if (c >= '0' && c <= '9') return c - '0';
  if (c >= 'a' && c <= 'f') return c - 'a' + 10;
  if (c >= 'A' && c <= 'F') return c - 'A' + 10;
  return -1;
}

// The character that a reference's digits name ("65" in base 10, "41" in base 16): a
// Unicode scalar value other than U+0000, or nothing (no digits, another character, zero,
// a surrogate, above U+10FFFF).
std::optional<char32_t> code_point_from_digits(std::string_view digits, int base);

}  // namespace parimonde::support
