/*
 * Words the refusals shown for a workbook and judges whether a sheet's grid is too large. The
 * sentence functions only format: they take a count, a name or nothing and do not check that a
 * limit was passed, so the caller decides that first. grid_refusal is the exception, comparing and
 * wording in one step. Limits quoted in a sentence come from the shared constants, so changing one
 * changes the wording along with the check.
 */
#include "ingest/sheets/sheet_refusals.hpp"

#include <fmt/format.h>

namespace parimonde::ingest {
namespace sentence {

std::string packed(std::uint64_t entries) {
  return fmt::format(
      "this spreadsheet is packed as {} separate pieces, which is more than this will look "
      "through, so it has been left alone. Opening it and saving it again usually settles it.",
      entries);
}

// The shift drops the remainder: 300,000,000 bytes is written as 286 MB, and a single byte over
// 256 MB still reads as 256.
std::string unpacks(std::uint64_t bytes) {
  return fmt::format(
      "this spreadsheet unpacks to {} MB of XML, which is more than this will read, so it has "
      "been left alone. A file gets that way from being generated rather than typed; opening it "
      "and saving it again usually settles it.",
      bytes >> 20);
}

std::string claims(std::uint64_t count) {
  return fmt::format(
      "this spreadsheet claims {} different pieces of text, which is more than this will make "
      "room for, so it has been left alone. Opening it and saving it again usually settles it.",
      count);
}

// Takes no count, as it quotes only the limit, here 64 MB.
std::string shared() {
  return fmt::format(
      "this spreadsheet holds more than {} MB of text in its list of shared strings, which is "
      "more than this will make room for, so it has been left alone. Opening it and saving it "
      "again usually settles it.",
      kMaxListBytes >> 20);
}

std::string piece() {
  return fmt::format(
      "this spreadsheet holds a single piece of more than {} MB, a cell, a tag or a run of "
      "text, which is more than this will read, so it has been left alone. A file gets that way "
      "from being generated rather than typed; opening it and saving it again usually settles "
      "it.",
      kMaxEventBytes >> 20);
}

// Quotes the same constant as shared(), so a change to it moves both sentences.
std::string lists() {
  return fmt::format(
      "this spreadsheet's list of sheets, names, links and formats comes to more than {} MB, "
      "which is more than this will make room for, so it has been left alone. Opening it and "
      "saving it again usually settles it.",
      kMaxListBytes >> 20);
}

std::string manifest() {
  return fmt::format(
      "this spreadsheet's list of its own contents unpacks to more than {} MB, which no real "
      "one does, so it has been left alone. Opening it and saving it again usually settles it.",
      kMaxManifestBytes >> 20);
}

// Quotes both numbers: a workbook of 1200 sheets is told 1200 against the 1000 allowed.
std::string sheets(std::uint64_t count) {
  return fmt::format(
      "this spreadsheet has {} sheets, which is more than the {} this will open in one "
      "workbook, so it has been left alone. Copying the sheets being compared into a workbook "
      "of their own and saving it brings them within reach.",
      count, kMaxSheets);
}

// The description lands in brackets in mid-sentence, so it should be a fragment without a closing
// full stop.
std::string unreadable(std::string_view description) {
  return fmt::format(
      "this spreadsheet's contents could not be read ({}), so it has been left alone rather "
      "than read as far as it goes. Opening it and saving it again usually settles it.",
      description);
}

std::string old_style(std::uint64_t bytes) {
  return fmt::format(
      "this spreadsheet is {} MB, which is more than this will read as an old-style Excel "
      "workbook, so it has been left alone. Saving it again as .xlsx usually brings it within "
      "reach.",
      bytes >> 20);
}

std::string makes_room() {
  return fmt::format(
      "this spreadsheet makes room for more than {} MB of text, counting each piece at the "
      "length it claims, which is more than this will hold at once, so it has been left alone. "
      "Opening it and saving it again usually settles it.",
      kMaxSheetText >> 20);
}

// The grid is passed in rather than multiplied here, so that callers can hand over a product that
// stopped at the largest value instead of wrapping.
std::string big_grid(std::string_view sheet, std::uint64_t rows, std::uint64_t columns,
                     std::uint64_t grid) {
  return fmt::format(
      "the sheet {} has cells spread over {} rows and {} columns, a grid of {} cells, which is "
      "more than this will lay out, so it has been left alone. That usually means a stray "
      "format in a cell nobody uses rather than a table anybody typed: selecting the empty rows "
      "and columns beyond the real table, deleting them, and saving again brings the sheet back "
      "to its real size.",
      sheet, rows, columns, grid);
}

// The sheet named is the one at which the total passed the limit, not necessarily a large one.
std::string cumulative(std::string_view sheet) {
  return fmt::format(
      "the sheet {} and the sheets before it come to more than {} cells between them, which is "
      "more than this will lay out for one workbook, so it has been left alone. Copying the "
      "sheets being compared into a workbook of their own and saving it brings them within "
      "reach.",
      sheet, kMaxCells);
}

std::string text(std::string_view sheet) {
  return fmt::format(
      "the sheet {} brings the workbook past {} MB of text and figures once its repeated cells "
      "are counted, which is more than this will hold at once, so it has been left alone. A "
      "sheet gets that way from being generated rather than typed; copying the real table into "
      "a new sheet and saving again usually settles it.",
      sheet, kMaxSheetText >> 20);
}

// Adds no full stop, so the sentence ends exactly as the reason does.
std::string not_read(std::string_view why) {
  return fmt::format("this spreadsheet could not be read: {}", why);
}

}  // namespace sentence

std::optional<std::string> grid_refusal(std::string_view sheet, std::uint64_t rows,
                                        std::uint64_t columns, std::uint64_t cells_left) {
  // Plain multiplication would turn 2^32 rows by 2^32 columns into 0 and let it through; the
  // saturated product stays above the limit.
  const std::uint64_t grid = sat_mul(rows, columns);
  // Tested first, so a sheet too large on its own is told so even when little budget is left. The
  // other sentence is for a sheet that would fit alone: 1500 × 1000 cells with 1,000,000 left. A
  // grid equal to either limit passes.
  if (grid > kMaxCells) return sentence::big_grid(sheet, rows, columns, grid);
  if (grid > cells_left) return sentence::cumulative(sheet);
  return std::nullopt;
}

// Makes no comparison, because a caller's limits can be tighter than kMaxCells: a legacy sheet
// declaring 10 rows by 300 columns is refused for its width, and the sentence then gives a grid of
// only 3000.
std::string too_much_grid(std::string_view sheet, std::uint64_t rows, std::uint64_t columns) {
  return sentence::big_grid(sheet, rows, columns, sat_mul(rows, columns));
}

std::string too_much_sheet_text(std::string_view sheet) { return sentence::text(sheet); }

}  // namespace parimonde::ingest
