// The Unicode character properties and case mappings the report texts rely on, from ICU's
// tables. Bytes that are not UTF-8 count as U+FFFD. Pure; any thread.
#pragma once

#include <string>
#include <string_view>
#include <vector>

namespace parimonde::exporting::unicode {

bool alphabetic(char32_t c);    // the Alphabetic property
bool numeric(char32_t c);       // general category Nd, Nl or No
bool white_space(char32_t c);   // the White_Space property
bool alphanumeric(char32_t c);  // alphabetic or numeric

// Full upper case of the first character (ß becomes SS), the rest unchanged.
std::string upper_first(std::string_view text);
// The text without white space at either end.
std::string_view trim(std::string_view text);
std::string_view trim_start(std::string_view text);
// The runs of characters that are not white space, in order.
std::vector<std::string_view> words(std::string_view text);
// The words joined by single spaces.
std::string joined_words(std::string_view text);

}  // namespace parimonde::exporting::unicode
