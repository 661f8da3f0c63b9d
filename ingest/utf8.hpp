// Small UTF-8 helpers the document readers share.
#pragma once

#include <cstddef>
#include <string>
#include <string_view>

namespace parimonde::ingest {

// Appends the UTF-8 form of a Unicode scalar value; anything else (a surrogate, a value
// above U+10FFFF) appends U+FFFD.
void append_utf8(std::string& out, char32_t c);

bool valid_utf8(std::string_view bytes);

// The bytes with every ill-formed sequence replaced by U+FFFD, one for each maximal
// ill-formed part (the longest start of a well-formed character, or one byte).
std::string lossy_utf8(std::string_view bytes);

// The code point that starts at `i` of well-formed UTF-8 text, and its length in bytes
// through `length`. Text that is not well-formed gives U+FFFD for one byte.
char32_t utf8_at(std::string_view text, std::size_t i, std::size_t& length);

// Unicode White_Space: tab to carriage return, space, U+0085, U+00A0, U+1680,
// U+2000-U+200A, U+2028, U+2029, U+202F, U+205F, U+3000.
bool unicode_space(char32_t c);

}  // namespace parimonde::ingest
