// The CSV files the program writes: one line writer with the guard that keeps a
// spreadsheet from reading a cell as a formula, and the ranking file.
//
// Every file is UTF-8 without a byte-order mark, a header line first, cells separated by
// "," and quoted only where needed, each line ending in one LF.
#pragma once

#include <span>
#include <string>
#include <string_view>

#include "export/input.hpp"

namespace parimonde::exporting {

// One line: each cell that a spreadsheet could take for a formula gets an apostrophe in
// front; a cell holding a tab, LF, CR, double quote, comma or semicolon is written between
// double quotes with its quotes doubled; the cells joined by "," and ended by LF.
//
// A cell is guarded when its start or a later segment (split at ";" and tab) is risky. A
// start is risky when it opens with a tab or CR, or its first character after spaces is
// = + - @ (or their full-width forms), unless it reads as a plain number, a sign followed
// by digits and spaces, a signed amount (-$12, -12.5.1), or a dash, a space and words
// ("- buy milk."). A segment is risky when it opens with = or @, or with a sign whose word
// is not a plain number, starts with a sign, or is followed by more than words.
std::string csv_row(std::span<const std::string> cells);

// An optional sign, an optional currency sign ($ £ € ¥), then an ASCII digit followed by
// digits, commas and at most one full stop with no comma after it: -$12, +1,234.50, 12,.
bool plain_number(std::string_view text);

// The ranking file: a line per candidate in ranking order, then those no row placed.
// Columns: position, certainty, title, subtitle, stage, one per attribute key (humanised),
// notes, unverified_fields, read_from and evidence_data (a compact JSON array of
// {"evidence": the provenance record, "field": the key}).
std::string ranking_csv(const ExportInput& input);

}  // namespace parimonde::exporting
