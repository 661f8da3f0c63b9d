// Texts as a debug printout shows them: in double quotes, with quotes, backslashes and
// control characters (C0, DEL and C1) escaped by a backslash.
#pragma once

#include <string>
#include <string_view>

namespace parimonde::support {

std::string debug_quoted(std::string_view s);

}  // namespace parimonde::support
