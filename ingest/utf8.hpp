// Writing and stepping through UTF-8, as the document readers build their text. (Checking
// and repairing UTF-8 is in ingest/path_names.hpp.) Also the digits of character references.
#pragma once

#include <cstddef>
#include <optional>
#include <string>
#include <string_view>

namespace parimonde::ingest {

// Appends the UTF-8 form of a Unicode scalar value; anything else (a surrogate, a value
// above U+10FFFF) appends U+FFFD.
void append_utf8(std::string& out, char32_t c);

// The code point that starts at `i` of well-formed UTF-8 text, and its length in bytes
// through `length`. Text that is not well-formed gives U+FFFD for one byte.
char32_t utf8_at(std::string_view text, std::size_t i, std::size_t& length);

// The value of a hexadecimal digit, or -1.
int hex_digit(char c);

// The character that a reference's digits name ("65" in base 10, "41" in base 16): a
// Unicode scalar value other than U+0000, or nothing (no digits, another character, zero,
// a surrogate, above U+10FFFF).
std::optional<char32_t> code_point_from_digits(std::string_view digits, int base);

}  // namespace parimonde::ingest
