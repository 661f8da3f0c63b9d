// The store's text folding for searches, in SQL as "unicode_lower".
//
// fold: canonical normalisation (NFC; compatibility characters such as the ligature ﬁ or
// full-width letters keep their identity), then the full language-independent lower-case
// mapping (U+0130 becomes "i" and U+0307; a capital sigma ending a word becomes ς), then
// every ς becomes σ, so both sigmas match. The result is not normalised again. Bytes that
// are not UTF-8 are read as U+FFFD. Pure; any thread may call it.
#pragma once

#include <string>
#include <string_view>

#include "store/sqlite.hpp"

namespace parimonde::store {

std::string fold(std::string_view text);

// Registers "unicode_lower"(x) on `conn`: one argument, UTF-8, deterministic. NULL gives
// NULL, text its fold; any other type, or text that is not UTF-8, fails the statement
// with SQLITE_CONSTRAINT_FUNCTION and a message naming the argument type.
sqlite::Result<void> register_unicode_lower(sqlite::Connection& conn);

}  // namespace parimonde::store
