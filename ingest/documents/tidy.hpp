// The common clean-up of a reader's text: lines split at "\n" (a "\r" before it belongs to
// the break), trailing Unicode white space removed, blank lines dropped, a run of blank
// lines between two kept lines written as one empty line ("\n\n"), and exactly one "\n" at
// the end ("\n" alone when nothing is kept). Leading white space stays. Pure.
#pragma once

#include <string>
#include <string_view>

namespace parimonde::ingest {

std::string tidy(std::string_view text);

}  // namespace parimonde::ingest
