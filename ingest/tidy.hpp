// The common clean-up of a reader's text: lines split at "\n" (a "\r" before it belongs to
// the break), trailing Unicode white space removed, blank lines dropped, a run of blank
// lines between two kept lines written as one empty line ("\n\n"), and exactly one "\n" at
// the end ("\n" alone when nothing is kept). Leading white space stays. Pure.
#pragma once

#include <string>
#include <string_view>

namespace parimonde::ingest {

std::string tidy(std::string_view text);

// `text` without its trailing Unicode white space (tab, line feed, vertical tab, form feed,
// carriage return, space, U+0085, U+00A0, U+1680, U+2000 to U+200A, U+2028, U+2029, U+202F,
// U+205F, U+3000). Bytes that are not UTF-8 are not white space.
std::string_view trim_end_space(std::string_view text);

}  // namespace parimonde::ingest
