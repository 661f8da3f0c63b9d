// Plain text from an RTF file: the visible text of the body with "#" heading lines, not a
// full RTF engine. Destinations that hold no reading text (pictures, objects, font and
// style tables, metadata, field instructions, every "\*" group) are dropped; field results,
// footnotes, headers and footers are read where they stand. \'hh escapes decode through the
// current font's or the document's code page, \u escapes as Unicode with their fallback
// characters skipped; paragraphs, rows and cells break the text; a paragraph whose style is
// a title or a heading, or that has an outline level, starts with "#" marks. Never fails:
// any bytes give some text, tidied. Time and memory are linear in the input, however deep
// its groups nest.
#pragma once

#include <cstddef>
#include <cstdint>
#include <filesystem>
#include <optional>
#include <string>
#include <string_view>

#include "ingest/opened.hpp"

namespace parimonde::ingest {

std::string from_rtf(std::string_view bytes);

// Whether the bytes begin, after a UTF-8 byte-order mark and white space, with "{\rtf", as
// every RTF file does.
bool rtf_signed(std::string_view bytes);

// The file's bytes under the text size cap (its refusal as it stands), read by from_rtf;
// bytes without the signature are refused unread.
Opened read_rtf(const std::filesystem::path& path);

// The position just after the "}" that closes the group opened at `open` (a "{"); nothing
// when the text ends first or a "}" comes before any "{". A backslash escapes the character
// after it, so "\{" and "\}" do not count.
std::optional<std::size_t> rtf_group_end(std::string_view text, std::size_t open);

// The parameter of the first "\" + word directly followed by a digit or "-": the run of
// digits and "-" after it as a signed 32-bit decimal. Nothing when no occurrence qualifies
// or that run is no number.
std::optional<std::int32_t> rtf_control_number(std::string_view text, std::string_view word);

// Appends `c` (a Unicode scalar value). White space at the start of a line is written and
// keeps the line start; the first other character of a heading line is preceded by
// `level` "#" marks (1 to 6) and a space; any other character ends the line start.
void write_rtf_character(std::string& output, char32_t c, bool heading, std::int64_t level,
                         bool& at_line_start);

}  // namespace parimonde::ingest
