// The print page: the decision record as one self-contained HTML document, which the PDF
// export prints. The heading and status, the ranking as bands of candidate cards with their
// pictures, facts and files, how the decision was reached, the passages behind every cited
// value with the scanned page they were read from, and a short summary. Its one style
// sheet and every picture travel inside it as data: addresses; it refers to no other file.
// Whatever cannot be shown is said on the page. For the same input and the same picture
// files the page is the same, byte for byte.
#pragma once

#include <span>
#include <string>
#include <string_view>

#include "export/input.hpp"
#include "export/pictures.hpp"
#include "export/text.hpp"

namespace parimonde::exporting {

// The whole page. Every picture shares `budget`, spent in a fixed order: the candidates'
// primary media, the cited page pictures in label order, then their other media; a test
// may hand a smaller one than a report's.
std::string print_html(const ExportInput& input, Budget budget = Budget{});

// One candidate card: its pictures from `pictures`, one fact per key it has, in the order
// of `keys`, each with its citation, and its files.
std::string member(const store::Candidate& candidate, std::span<const std::string> keys,
                   std::span<const Cited> cited, const Pictures& pictures);

// & < > and the double quotation mark as entities, the ampersand first; a single
// quotation mark is left as it is.
std::string escape_html(std::string_view text);

// The section on how the decision was reached; empty without a record or without content.
std::string reached_section(const DecisionRecord* record);

}  // namespace parimonde::exporting
