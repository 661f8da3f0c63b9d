/*
 * Reads the texts of a workbook that the survey has let through. The shared strings of a folder
 * are built first, and the caller passes that list to the cell reader, which streams one sheet
 * member and gives its non-empty cells to a sink one at a time. Cells are not gathered here, so
 * the sink decides what is kept and can end the reading by returning false. Both readers use the
 * archive the survey left open.
 */
#include "ingest/sheets/sheet_xlsx_read.hpp"

#include <algorithm>
#include <charconv>

#include "ingest/sheets/capped_part.hpp"
#include "ingest/path_names.hpp"
#include "ingest/sheets/raw_attributes.hpp"
#include "ingest/sheets/sheet_entries.hpp"
#include "ingest/sheets/sheet_refusals.hpp"
#include "ingest/xml_text.hpp"

namespace parimonde::ingest {
namespace {

// "BC12" as column 54 and row 11, from 0; nothing without a usable reference.
bool cell_reference(std::string_view ref, std::uint64_t& row, std::uint64_t& column) {
  std::uint64_t c = 0;
  std::size_t i = 0;
  // At most four letters are taken; a fifth falls into the digits and fails there. Setting bit
  // 0x20 makes a letter lower case. "BC" runs 2, then 2 * 26 + 3 = 55, and the final minus one
  // gives 54.
  while (i < ref.size() && i < 4 && ((ref[i] >= 'A' && ref[i] <= 'Z') || (ref[i] >= 'a' && ref[i] <= 'z'))) {
    c = c * 26 + static_cast<std::uint64_t>((ref[i] | 0x20) - 'a' + 1);
    ++i;
  }
  std::uint64_t r = 0;
  const auto digits = ref.substr(i);
  if (i == 0 || digits.empty()) return false;
  const auto [end, ec] = std::from_chars(digits.data(), digits.data() + digits.size(), r);
  // The rest must be digits to the end, and row 0 is refused because r - 1 would wrap round.
  if (ec != std::errc() || end != digits.data() + digits.size() || r == 0) return false;
  row = r - 1;
  column = c - 1;
  return true;
}

}  // namespace

// The survey must hold an archive; it is used unchecked. The list comes from the first linked
// member that the survey read to its end and that opens, and later ones are not added. With no
// such member the list is empty.
std::vector<std::string> xlsx_shared_strings(const XlsxSurvey& survey, const XlsxFolder& folder) {
  std::vector<std::string> out;
  zip_t* zip = survey.archive->get();
  for (const auto at : folder.shared_strings) {
    const auto name = entry_name(zip, at);
    if (std::find(survey.shared_strings.begin(), survey.shared_strings.end(), name) ==
        survey.shared_strings.end()) {
      continue;
    }
    auto entry = EntryStream::open(zip, at);
    if (!entry) continue;
    std::string text;
    int in_item = 0, in_text = 0, in_phonetic = 0;
    walk_measured(*entry, kMaxListBytes, [&](XmlPull&, const XmlEvent& e) {
      if (e.kind == XmlKind::Start || e.kind == XmlKind::End) {
        const int step = e.kind == XmlKind::Start ? 1 : -1;
        const auto local = local_name(e.name);
        if (local == "si") {
          in_item += step;
          if (step < 0) {
            // An item is added even when its text is empty, since cells refer to items by
            // position. Rich text runs join up: "ab" and "cd" in one item give "abcd".
            out.push_back(std::move(text));
            text.clear();
          }
        } else if (local == "t") {
          in_text += step;
        } else if (local == "rPh") {
          in_phonetic += step;
        }
      } else if (in_item > 0 && in_text > 0 && in_phonetic == 0) {
        append_event_text(text, e);
      }
      return true;
    });
    return out;
  }
  return out;
}

std::string xlsx_sheet_name(std::string_view attributes) { return attribute_text(attributes, "name"); }

// Cells are handed over as their end tags arrive, so the sink may already have received some when
// the result is `failed`.
CellStream xlsx_cells(zip_t* zip, zip_uint64_t member, const std::vector<std::string>& shared,
                      const CellSink& sink) {
  auto entry = EntryStream::open(zip, member);
  if (!entry) return CellStream::failed;
  std::uint64_t row = 0, column = 0;
  bool any_row = false, any_cell = false;
  std::string type, value, inline_text;
  bool in_cell = false, in_value = false, in_inline = false, in_phonetic = false, in_t = false;
  bool stopped = false;
  // True means carry on, also for a cell that is skipped; only the sink can make it false.
  auto finish = [&]() -> bool {
    SheetCell cell{row, column, {}, false};
    if (type == "s") {
      std::uint64_t i = 0;
      const auto [end, ec] = std::from_chars(value.data(), value.data() + value.size(), i);
      // An index that does not parse or lies past the list drops the cell and not the sheet.
      if (ec != std::errc() || i >= shared.size()) return true;
      cell.text = shared[i];
      cell.measured_text = true;
    } else if (type == "inlineStr") {
      cell.text = std::move(inline_text);
      cell.measured_text = true;
    } else if (type == "str" || type == "d" || type == "e") {
      cell.text = std::move(value);
      // Errors share this branch for their text but, like booleans and numbers, are not marked as
      // measured text.
      cell.measured_text = type != "e";
    } else if (type == "b") {
      if (value.empty()) return true;
      cell.text = value == "1" || value == "true" ? "true" : "false";
    } else {
      if (value.empty()) return true;
      double number = 0;
      const auto trimmed = value;
      const auto [end, ec] = std::from_chars(trimmed.data(), trimmed.data() + trimmed.size(), number);
      // A value that is not a number from start to end is kept as written: "12 kg" stays "12 kg".
      cell.text = ec == std::errc() && end == trimmed.data() + trimmed.size() ? number_text(number)
                                                                             : trimmed;
    }
    if (cell.text.empty()) return true;
    return sink(std::move(cell));
  };
  const auto walk = walk_measured(*entry, kMaxEntryBytes, [&](XmlPull&, const XmlEvent& e) {
    if (e.kind == XmlKind::Start) {
      const auto local = local_name(e.name);
      if (local == "row") {
        std::uint64_t r = 0;
        const auto raw = raw_attribute(e.body, "r");
        const auto [end, ec] = std::from_chars(raw.value.data(), raw.value.data() + raw.value.size(), r);
        // Rows count from 1 in the file and from 0 here. A row without a usable number follows the
        // one before: r="5" and then none give 4 and 5.
        row = raw.kind == RawValue::Kind::found && ec == std::errc() && r > 0 ? r - 1
              : any_row                                                        ? row + 1
                                                                               : 0;
        any_row = true;
        any_cell = false;
      } else if (local == "c") {
        std::uint64_t r = 0, c = 0;
        const auto raw = raw_attribute(e.body, "r");
        if (raw.kind == RawValue::Kind::found && cell_reference(raw.value, r, c)) {
          // A cell's own reference overrides the row element, and later unnumbered rows count on
          // from it. Without one the cell takes the next column: after C1, column 2, comes column
          // 3.
          row = r;
          column = c;
        } else {
          column = any_cell ? column + 1 : 0;
        }
        any_cell = true;
        in_cell = true;
        type = attribute_text(e.body, "t");
        value.clear();
        inline_text.clear();
      } else if (in_cell && local == "v") {
        in_value = true;
      } else if (in_cell && local == "is") {
        in_inline = true;
      } else if (in_inline && local == "rPh") {
        in_phonetic = true;
      } else if (in_inline && local == "t") {
        in_t = true;
      }
    } else if (e.kind == XmlKind::End) {
      const auto local = local_name(e.name);
      if (local == "c" && in_cell) {
        // Closing the cell clears the inner flags as well, so the next cell starts clean.
        in_cell = in_value = in_inline = in_phonetic = in_t = false;
        if (!finish()) {
          stopped = true;
          return false;
        }
      } else if (local == "v") {
        in_value = false;
      } else if (local == "is") {
        in_inline = false;
      } else if (local == "rPh") {
        in_phonetic = false;
      } else if (local == "t") {
        in_t = false;
      }
    } else if (in_value) {
      append_event_text(value, e);
    } else if (in_inline && in_t && !in_phonetic) {
      // Phonetic readings are left out, as they are in the shared strings.
      append_event_text(inline_text, e);
    }
    return true;
  });
  // A stop asked for by the sink is reported as such, before the way the walk ended is looked at.
  if (stopped) return CellStream::stopped;
  return walk.end == PartWalk::End::error ? CellStream::failed : CellStream::done;
}

}  // namespace parimonde::ingest
