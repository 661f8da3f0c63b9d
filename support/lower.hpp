// Full Unicode lower-casing, language-independent (final sigma by context, U+0130 to "i"
// and U+0307). Bytes that are not UTF-8 become U+FFFD first. Pure; any thread.
#pragma once

#include <string>
#include <string_view>

namespace parimonde::interpret {

std::string lower(std::string_view text);

}  // namespace parimonde::interpret
