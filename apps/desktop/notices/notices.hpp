// The notices that the licences of the software from other projects in this build require
// to travel with it: one JSON document generated when the program is built from the lists
// of what the build contains (generate.py) and carried in the program, so that it always
// matches what shipped and reads without a network. Its package lists are "debian" (the
// packages linked into the program) and "npm" (the packages built into the page).
#pragma once

#include <string>
#include <string_view>

#include "support/result.hpp"

namespace parimonde::desktop::notices {

// The document as generated (pretty-printed, members in order of their names).
std::string_view stored_text();

// The document as compact JSON, members in order of their names; or, when the stored text
// is not valid JSON, "the third-party notices could not be read: {reason}". The text is
// parsed on the first call only (never at start-up), by one caller while any other waits;
// the outcome, either way, is kept for the life of the process.
support::Result<std::string, std::string> third_party_notices();

// The same over `text`, parsed afresh: the reading itself, for tests.
support::Result<std::string, std::string> read_notices(std::string_view text);

}  // namespace parimonde::desktop::notices
