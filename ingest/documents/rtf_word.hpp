// One RTF control word: "\" and ASCII letters, then an optional parameter (a "-" or a digit
// starting a run of digits, read as signed 32-bit; a run that is no such number counts as
// no parameter), then one space that belongs to the word.
#pragma once

#include <cstddef>
#include <cstdint>
#include <optional>
#include <string_view>

namespace parimonde::ingest {

struct RtfWord {
  std::string_view name;
  std::optional<std::int32_t> param;
  std::size_t end = 0;  // the position after the word and its space
};

inline bool ascii_letter(char c) { return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z'); }
inline bool ascii_digit(char c) { return c >= '0' && c <= '9'; }

// `text[at]` is "\" and `text[at + 1]` a letter.
RtfWord rtf_word(std::string_view text, std::size_t at);

// A run of digits and "-" as a signed 32-bit decimal, or nothing.
std::optional<std::int32_t> rtf_number(std::string_view run);

}  // namespace parimonde::ingest
