// Unicode white space (the White_Space property) in UTF-8 text: trimming, blankness and
// splitting into words. Bytes that are not UTF-8 count as part of a word. Pure; any thread.
#pragma once

#include <string>
#include <string_view>
#include <vector>

namespace parimonde::support {

bool white_space(char32_t c);

// `text` without white space at either end.
std::string_view trim_white(std::string_view text);
// `text` without white space at its start.
std::string_view trim_start_white(std::string_view text);
// `text` without white space at its end.
std::string_view trim_end_white(std::string_view text);
// The runs of characters between white space, in order.
std::vector<std::string_view> words(std::string_view text);
// Whether `text` holds more than `n` words; stops reading at the word after the n-th.
bool more_words_than(std::string_view text, std::size_t n);
// The words joined by single spaces.
std::string joined_words(std::string_view text);
// Empty, or white space and control characters (U+0000 and the other C0 and C1 controls)
// only: nothing a person could read.
bool blank(std::string_view text);

}  // namespace parimonde::support
