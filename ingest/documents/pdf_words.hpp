// Counting in PDF text: white space is Unicode white space (trimming and words are in
// support/white_space.hpp), and a byte that is not UTF-8 counts as one character.
#pragma once

#include <cstdint>
#include <string_view>

namespace parimonde::ingest {

std::uint64_t code_points(std::string_view text);
// Whether the last character of `text` is white space (false for empty text).
bool ends_in_space(std::string_view text);

}  // namespace parimonde::ingest
