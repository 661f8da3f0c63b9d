// Unicode white space (the White_Space property) around the texts that commands carry:
// note texts, names and wordings that must not be blank, and wordings stored trimmed.
// A byte that is not well-formed UTF-8 counts as a visible character.
#pragma once

#include <string_view>

namespace parimonde::command {

// `text` without white space at either end.
std::string_view trim_white(std::string_view text);
// Empty, or white space and control characters (U+0000 and the other C0 and C1 controls)
// only: nothing a person could read.
bool blank(std::string_view text);

}  // namespace parimonde::command
