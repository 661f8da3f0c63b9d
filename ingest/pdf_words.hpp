// Unicode pieces of PDF text handling: white space is Unicode white space (the set tidy
// trims), and bytes that are not UTF-8 count as one character each that is not a space.
#pragma once

#include <cstdint>
#include <string_view>
#include <vector>

namespace parimonde::ingest {

// `text` without its leading and trailing white space.
std::string_view trim_space(std::string_view text);
// The maximal runs of characters that are not white space, in order.
std::vector<std::string_view> split_words(std::string_view text);
std::uint64_t code_points(std::string_view text);
// Whether the last character of `text` is white space (false for empty text).
bool ends_in_space(std::string_view text);

}  // namespace parimonde::ingest
