// Headings of a PDF recovered from type size. A PDF keeps no structure, only placed
// characters: the lines that PdfLayout rebuilt tell the body size, the heading sizes that
// recur and the document title, and the matching lines of the plain page texts are then
// marked with one to six "#" and a space. Where the layout and the plain text disagree, or
// the document shows no clear heading pattern, nothing changes. Pure.
#pragma once

#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

#include "ingest/documents/pdf_layout.hpp"

namespace parimonde::ingest {

// The key under which lines are compared: the words joined by single spaces, with full
// Unicode lower-casing, so lines that differ only in spacing or letter case match.
std::string pdf_line_key(std::string_view text);

// Whether a line looks like a heading over a body of `body` points: a mean size at least
// 1.14 times the body's, 1 to 14 words, at most 120 characters, a letter, and no ",", ".",
// ":" or ";" at its end.
bool pdf_heading_line(const PdfLine& line, double body);

// Twice the mean size rounded half away from zero, saturating; 0 for NaN.
std::int32_t pdf_size_class(double mean_size);

// Rewrites each page text with its heading lines marked (every page then ends with "\n"
// unless it is empty), or leaves every page as it was: when the page counts differ, no
// line has a usable size, no size class holds two distinct once-only headings, or no
// title stands above the largest such class. `layout` is PdfLayout's pages for the same
// document.
void preserve_pdf_headings(std::vector<std::string>& pages,
                           const std::vector<std::vector<PdfLine>>& layout);

}  // namespace parimonde::ingest
