// The two tables an RTF file declares before its body: which paragraph styles are headings
// (from "{\stylesheet"), and which code page each font writes in (from "{\fonttbl").
#pragma once

#include <cstdint>
#include <string_view>
#include <unordered_map>

namespace parimonde::ingest {

// Style number to heading level. Each "{\s" group inside the style sheet is one style: a
// title (" title;" anywhere in it, or ending "title;}", ASCII case ignored) is level 1; else
// an \outlinelevel N gives N + 2 (above 8: no heading); else "heading n;" for n = 1 to 5
// gives n + 1. A style group's text includes any group nested in it; a later style with
// the same number replaces an earlier one. One pass over the style sheet, whatever the
// nesting, with memory for one record per run of alike nested styles.
using StyleLevels = std::unordered_map<std::int32_t, std::int64_t>;
StyleLevels rtf_style_levels(std::string_view style_sheet);

// Font number to code page, from each font's \fcharset (0, 1, 2 and unknown sets map
// nothing).
using FontCodePages = std::unordered_map<std::int32_t, std::int32_t>;
FontCodePages rtf_font_code_pages(std::string_view font_table);

// The code page of an RTF character set, or 0 when it names none.
std::int32_t rtf_charset_code_page(std::int32_t charset);

}  // namespace parimonde::ingest
