// Unicode white space in UTF-8 text: trimming and splitting into words. Bytes that are
// not UTF-8 count as part of a word.
#pragma once

#include <string_view>
#include <vector>

namespace parimonde::ingest {

// `text` without white space at either end.
std::string_view trim_white(std::string_view text);
// `text` without white space at its end.
std::string_view trim_end_white(std::string_view text);
// The runs of characters between white space, in order.
std::vector<std::string_view> words(std::string_view text);

}  // namespace parimonde::ingest
