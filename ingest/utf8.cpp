/*
 * Encodes code points as UTF-8 by hand, decodes them with ICU and parses the digits of character
 * references. Bad input is handled in two ways: the encoder and the decoder put U+FFFD in its
 * place, while the digit parser answers nothing and leaves the choice to its caller.
 */
#include "ingest/utf8.hpp"

#include <unicode/utf8.h>

namespace parimonde::ingest {

void append_utf8(std::string& out, char32_t c) {
  if (c >= 0xD800 && c <= 0xDFFF) c = 0xFFFD;
  if (c > 0x10FFFF) c = 0xFFFD;
  if (c < 0x80) {
    out.push_back(static_cast<char>(c));
  } else if (c < 0x800) {
    // The lead byte's high bits tell the length and each later byte carries six bits: U+00E9
    // becomes C3 (0xC0 | 3) and A9 (0x80 | 0x29).
    out.push_back(static_cast<char>(0xC0 | (c >> 6)));
    out.push_back(static_cast<char>(0x80 | (c & 0x3F)));
  } else if (c < 0x10000) {
    out.push_back(static_cast<char>(0xE0 | (c >> 12)));
    out.push_back(static_cast<char>(0x80 | ((c >> 6) & 0x3F)));
    out.push_back(static_cast<char>(0x80 | (c & 0x3F)));
  } else {
    out.push_back(static_cast<char>(0xF0 | (c >> 18)));
    out.push_back(static_cast<char>(0x80 | ((c >> 12) & 0x3F)));
    out.push_back(static_cast<char>(0x80 | ((c >> 6) & 0x3F)));
    out.push_back(static_cast<char>(0x80 | (c & 0x3F)));
  }
}

namespace {

// One step of ICU's decoder, which takes a maximal ill-formed part as one error (c < 0).
UChar32 step(std::string_view s, std::size_t& i) {
  const auto* p = reinterpret_cast<const std::uint8_t*>(s.data());
  const std::int64_t n = static_cast<std::int64_t>(s.size());
  std::int64_t at = static_cast<std::int64_t>(i);
  UChar32 c;
  U8_NEXT(p, at, n, c);
  i = static_cast<std::size_t>(at);
  return c;
}

}  // namespace

// `i` must be below text.size(), since the byte is read unchecked. ASCII skips the decoder.
char32_t utf8_at(std::string_view text, std::size_t i, std::size_t& length) {
  const auto b = static_cast<unsigned char>(text[i]);
  if (b < 0x80) {
    length = 1;
    return b;
  }
  std::size_t j = i;
  const UChar32 c = step(text, j);
  // For an ill-formed part this is all that the decoder passed over, so a caller adding it to `i`
  // moves on.
  length = j - i;
  if (c < 0) return 0xFFFD;
  return static_cast<char32_t>(c);
}

int hex_digit(char c) {
  if (c >= '0' && c <= '9') return c - '0';
  if (c >= 'a' && c <= 'f') return c - 'a' + 10;
  if (c >= 'A' && c <= 'F') return c - 'A' + 10;
  return -1;
}

std::optional<char32_t> code_point_from_digits(std::string_view digits, int base) {
  if (digits.empty()) return std::nullopt;
  std::uint32_t value = 0;
  for (char c : digits) {
    const int d = hex_digit(c);
    // The base check refuses "a" in base 10, where its value 10 is too large.
    if (d < 0 || d >= base) return std::nullopt;
    value = value * static_cast<std::uint32_t>(base) + static_cast<std::uint32_t>(d);
    // Tested after every digit, so that a long run cannot wrap around 32 bits and come out as a
    // valid value.
    if (value > 0x10FFFF) return std::nullopt;
  }
  if (value == 0 || (value >= 0xD800 && value <= 0xDFFF)) return std::nullopt;
  return static_cast<char32_t>(value);
}

}  // namespace parimonde::ingest
