// Plain text from an HTML page: a tag stripper, not an HTML parser. It keeps the visible
// text as written (line breaks included), turns block tags into paragraph breaks and h1 to
// h6 into "#" heading lines, separates table cells by tabs, drops scripts and style
// sheets, resolves a fixed set of character references after the tags are gone, and tidies
// the result. Never fails.
#pragma once

#include <cstdint>
#include <filesystem>
#include <optional>
#include <string>
#include <string_view>

#include "ingest/opened.hpp"

namespace parimonde::ingest {

std::string from_html(std::string_view text);

// The file's bytes under the text size cap (its refusal as it stands), decoded by the
// encoding the page declares (html_charset.hpp) and read by from_html.
Opened read_html(const std::filesystem::path& path);

// The depth of a heading tag "h1" to "h6": after leading white space, "h", a digit 1 to 6,
// and then nothing or one of tab, line feed, form feed, carriage return, space or ">".
std::optional<std::uint32_t> html_heading_depth(std::string_view tag);

}  // namespace parimonde::ingest
