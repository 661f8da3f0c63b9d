// Full Unicode case mapping, language-independent (final sigma by context, U+0130 to "i"
// and U+0307, ß to "SS"). Bytes that are not UTF-8 become U+FFFD first. Pure; any thread.
#pragma once

#include <string>
#include <string_view>

namespace parimonde::support {

std::string lower(std::string_view text);
// Full upper case of the first character, the rest unchanged.
std::string upper_first(std::string_view text);

}  // namespace parimonde::support
