// Text a server sent, made safe and short before a person (or a diagnosis) sees it.
#pragma once

#include <optional>
#include <string>
#include <string_view>

namespace parimonde::desktop::updating {

// Trimmed of Unicode white space, at most 200 characters, each control character a space,
// trimmed again; none when nothing is left.
std::optional<std::string> bounded(const std::optional<std::string>& text);

// The body up to its first line feed (a closing carriage return dropped), trimmed, and cut
// to 120 characters followed by "…" when longer.
std::string first_line(std::string_view body);

// `text` without the white space (Unicode White_Space) at both ends.
std::string trimmed(std::string_view text);

// `bytes` as UTF-8, each invalid sequence replaced by U+FFFD.
std::string valid_utf8(std::string_view bytes);

}  // namespace parimonde::desktop::updating
