/*
 * Reads digits into a code point, refusing whatever is not a usable character.
 */
#include "support/hex.hpp"

#include <cstdint>

namespace parimonde::support {

std::optional<char32_t> code_point_from_digits(std::string_view digits, int base) {
  if (digits.empty()) return std::nullopt;
  std::uint32_t value = 0;
  for (char c : digits) {
    const int d = hex_digit(c);
    if (d < 0 || d >= base) return std::nullopt;
    value = value * static_cast<std::uint32_t>(base) + static_cast<std::uint32_t>(d);
    // Tested after each digit, so `value` stays small enough that the next multiplication cannot
    // overflow 32 bits, however long the digits run.
    if (value > 0x10FFFF) return std::nullopt;
  }
  if (value == 0 || (value >= 0xD800 && value <= 0xDFFF)) return std::nullopt;
  return static_cast<char32_t>(value);
}

}  // namespace parimonde::support
