// Answers too large to travel inside a script: the web view copies a script whole, more
// than once, and a pair with pictures of some hundred megabytes would not survive that.
// Such an answer is held under a random token until the page reads it, once, as a stream
// through its own scheme (app_scheme.hpp) at kHeldAnswersPath followed by the token.
// Held answers are dropped when the page that asked for them is replaced. Thread-safe.
#pragma once

#include <cstddef>
#include <string>
#include <string_view>

#include <glib.h>

namespace parimonde::desktop::shell {

inline constexpr std::string_view kHeldAnswersPath = "/answers/";
// Answers up to this many bytes still go inside the script.
inline constexpr std::size_t kScriptedAnswerLimit = 4 * 1024 * 1024;

// Keeps `text`; answers its token.
std::string hold_answer(std::string text);
// The answer held under `token`, no longer held; null when there is none. The caller owns
// the reference.
GBytes* take_answer(std::string_view token);
void drop_held_answers();

}  // namespace parimonde::desktop::shell
