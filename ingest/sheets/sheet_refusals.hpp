// Every sentence with which the reading of a workbook refuses a file or leaves a sheet out,
// written once for the workbook guards and for the readers, and the three routines that word
// the sheet-size refusals. Sentences are shown to the user unchanged; "MB" is 1,048,576
// bytes, rounded down. Also the saturating arithmetic every count of a workbook uses.
#pragma once

#include <cstdint>
#include <limits>
#include <optional>
#include <string>
#include <string_view>

namespace parimonde::ingest {

inline constexpr std::uint64_t kU64Max = std::numeric_limits<std::uint64_t>::max();

// Sums and products that stop at the largest value instead of wrapping.
constexpr std::uint64_t sat_add(std::uint64_t a, std::uint64_t b) {
  return a > kU64Max - b ? kU64Max : a + b;
}
constexpr std::uint64_t sat_mul(std::uint64_t a, std::uint64_t b) {
  std::uint64_t out = 0;
  return __builtin_mul_overflow(a, b, &out) ? kU64Max : out;
}

// The limits shared by the guards and the readers.
inline constexpr std::uint64_t kMaxEntries = 50'000;
inline constexpr std::uint64_t kMaxEntryBytes = 268'435'456;    // one sheet or content part
inline constexpr std::uint64_t kMaxListBytes = 67'108'864;      // a held part, shared strings
inline constexpr std::uint64_t kMaxSheetsBytes = 134'217'728;   // all sheet parts together
inline constexpr std::uint64_t kMaxEventBytes = 8'388'608;      // one tag, text run, comment
inline constexpr std::uint64_t kMaxUniqueCount = 2'796'202;     // times 24 bytes is 64 MiB
inline constexpr std::uint64_t kMaxFormatWork = 1'073'741'824;  // longest numFmt × xf count
inline constexpr std::uint64_t kMaxManifestBytes = 4'194'304;
inline constexpr std::uint64_t kMaxSheets = 1000;
inline constexpr std::uint64_t kMaxCells = 2'000'000;
inline constexpr std::uint64_t kMaxSheetText = 67'108'864;
inline constexpr std::uint64_t kMaxLegacyBytes = 134'217'728;

namespace sentence {

inline constexpr std::string_view kLocked =
    "this spreadsheet is locked with a password, or is an older kind of workbook saved under "
    "an .xlsx name, so it has not been opened. Saving it again from Excel as an ordinary .xlsx "
    "without a password brings it within reach.";
inline constexpr std::string_view kFormats =
    "this spreadsheet's cell formats come to more than this will work through, so it has been "
    "left alone. Opening it and saving it again usually settles it.";
inline constexpr std::string_view kEncoding =
    "this spreadsheet is written in a text encoding other than UTF-8, which no ordinary one is, "
    "so it has been left alone. Opening it and saving it again usually settles it.";
inline constexpr std::string_view kMissing =
    "a sheet this spreadsheet lists could not be found in it, so it has been left alone. "
    "Opening it and saving it again usually settles it.";
inline constexpr std::string_view kRepeat =
    "this spreadsheet repeats a row, a cell or a run of spaces by a count that cannot be read "
    "as a number, so it has been left alone rather than guessed at. Opening it and saving it "
    "again usually settles it.";
inline constexpr std::string_view kPartWay =
    "this spreadsheet's contents stop part way through a sheet, so it has been left alone "
    "rather than read as far as it goes. Opening it and saving it again usually settles it.";
inline constexpr std::string_view kOverclaimed =
    "this spreadsheet's contents loop back on themselves or claim far more room than they hold, "
    "so it has been left alone rather than read as far as it goes. Opening it and saving it "
    "again usually settles it.";
inline constexpr std::string_view kFormulas =
    "this spreadsheet's formulas spell out to more text than this will build, so it has been "
    "left alone. Opening it and saving it again, or saving a copy with values in place of "
    "formulas, usually settles it.";
inline constexpr std::string_view kSplit =
    "this spreadsheet's contents are split into more pieces than this will put back together, "
    "so it has been left alone. Opening it and saving it again usually settles it.";
inline constexpr std::string_view kKind = "this kind of spreadsheet cannot be read here";

// "packed": the archive's entry count.
std::string packed(std::uint64_t entries);
// "unpacks": a byte count, written in whole MB.
std::string unpacks(std::uint64_t bytes);
// "claims": the claimed count of distinct strings.
std::string claims(std::uint64_t count);
// "shared", "piece", "lists" and "manifest", each with its fixed size.
std::string shared();
std::string piece();
std::string lists();
std::string manifest();
// "sheets": the sheet count met and the most that are opened.
std::string sheets(std::uint64_t count);
// "unreadable": the XML reader's description of what it could not read.
std::string unreadable(std::string_view description);
// "old style": a file size, in whole MB.
std::string old_style(std::uint64_t bytes);
// "makes room": the text a legacy workbook claims room for.
std::string makes_room();
// "big grid", "cumulative" and "text" for a sheet.
std::string big_grid(std::string_view sheet, std::uint64_t rows, std::uint64_t columns,
                     std::uint64_t grid);
std::string cumulative(std::string_view sheet);
std::string text(std::string_view sheet);
// "not read": the reader's own description of its failure.
std::string not_read(std::string_view why);

}  // namespace sentence

// The big-grid sentence when rows × columns overflows or passes 2,000,000 cells (an
// overflowed grid is written as the largest 64-bit value); otherwise the cumulative one
// when the grid passes `cells_left`; otherwise nothing.
std::optional<std::string> grid_refusal(std::string_view sheet, std::uint64_t rows,
                                        std::uint64_t columns, std::uint64_t cells_left);
// The big-grid sentence for a grid the caller already judged too large.
std::string too_much_grid(std::string_view sheet, std::uint64_t rows, std::uint64_t columns);
// The text sentence for a sheet that brings the workbook past 64 MB.
std::string too_much_sheet_text(std::string_view sheet);
// The sentence for an XML part in an encoding other than UTF-8.
inline std::string not_utf8_xml() { return std::string(sentence::kEncoding); }

}  // namespace parimonde::ingest
