/*
 * Walks the content part once and turns its table elements into lists of positioned cells, one
 * list for each named outermost table. Start tags set up the current table, row and cell, text and
 * child elements fill the body of a string cell, and end tags commit: a cell into the row's list,
 * a row into its table. Repeats are multiplied out at those end tags with no limit of their own,
 * so the survey has to pass the document before this runs. Nested tables get no list; they only
 * raise the depth.
 */
#include "ingest/sheets/sheet_ods_read.hpp"

#include <charconv>

#include "ingest/sheets/capped_part.hpp"
#include "ingest/path_names.hpp"
#include "ingest/sheets/raw_attributes.hpp"
#include "ingest/sheets/sheet_refusals.hpp"
#include "ingest/xml_text.hpp"

namespace parimonde::ingest {
namespace {

bool has_attribute(std::string_view attributes, std::string_view name) {
  return raw_attribute(attributes, name).kind == RawValue::Kind::found;
}

// An absent or unreadable count falls back to 1, so the element stands once.
std::uint64_t repeat(std::string_view attributes, std::string_view name, bool unescape) {
  const auto c = count(attributes, name, unescape);
  return c.kind == Count::Kind::value ? c.value : 1;
}

bool is_cell(std::string_view name) {
  return name == "table:table-cell" || name == "table:covered-table-cell";
}

}  // namespace

std::optional<std::vector<SheetCells>> ods_tables(zip_t* zip, zip_uint64_t content,
                                                  std::string& why) {
  auto entry = EntryStream::open(zip, content);
  if (!entry) {
    why = "its contents could not be opened";
    return std::nullopt;
  }
  std::vector<SheetCells> tables;
  int depth = 0;          // of table:table elements
  bool counted = false;   // the outer table has a name
  // Zero-based position of the next row and cell; both move on at end tags, by the repeat.
  std::uint64_t row = 0, row_repeat = 1, column = 0, cell_repeat = 1;
  std::vector<std::pair<std::uint64_t, std::string>> row_cells;
  // The current cell.
  bool in_cell = false, string_body = false, first_paragraph = true;
  // Annotations open inside the cell. While this is above 0 the text belongs to a note and is kept
  // out of the cell.
  int annotation = 0;
  std::string text, value;
  const auto walk = walk_measured(*entry, kMaxEntryBytes, [&](XmlPull&, const XmlEvent& e) {
    const std::string_view name = e.name;
    if (e.kind == XmlKind::Start) {
      if (name == "table:table") {
        if (++depth == 1) {
          const auto raw = raw_attribute(e.body, "table:name");
          // Rows and cells are skipped while this is false, which is also what guarantees that
          // tables.back() below is the current table.
          counted = raw.kind == RawValue::Kind::found;
          if (counted) tables.push_back({attribute_text(e.body, "table:name"), {}});
          row = 0;
        }
      } else if (depth == 1 && counted && name == "table:table-row") {
        row_repeat = repeat(e.body, "table:number-rows-repeated", true);
        column = 0;
        row_cells.clear();
      } else if (depth == 1 && counted && is_cell(name)) {
        in_cell = true;
        cell_repeat = repeat(e.body, "table:number-columns-repeated", false);
        const std::string type = attribute_text(e.body, "office:value-type");
        text.clear();
        value.clear();
        first_paragraph = true;
        string_body = false;
        if (type == "float" || type == "percentage" || type == "currency") {
          const std::string v = attribute_text(e.body, "office:value");
          double number = 0;
          const auto [end, ec] = std::from_chars(v.data(), v.data() + v.size(), number);
          // Only a value that parses to its last character is reworded: "1.50" goes through
          // number_text as 1.5, while "12abc" or an out-of-range "1e999" stays as written.
          value = ec == std::errc() && end == v.data() + v.size() ? number_text(number) : v;
        } else if (type == "date") {
          value = attribute_text(e.body, "office:date-value");
        } else if (type == "time") {
          value = attribute_text(e.body, "office:time-value");
        } else if (type == "boolean") {
          const std::string v = attribute_text(e.body, "office:boolean-value");
          value = v == "true" || v == "1" ? "true" : "false";
        } else if (type == "string") {
          // Presence decides, not content: an empty attribute still keeps the body from being
          // read.
          if (has_attribute(e.body, "office:string-value")) {
            value = attribute_text(e.body, "office:string-value");
          } else {
            string_body = true;
          }
        }
      } else if (in_cell && string_body) {
        if (name == "office:annotation") {
          ++annotation;
        } else if (annotation == 0) {
          if (name == "text:p") {
            // Newlines go between paragraphs, so "a" and "b" give "a\nb" with none at either end.
            if (!first_paragraph) text += '\n';
            first_paragraph = false;
          } else if (name == "text:s") {
            // The cap bounds what a single tag can append, whatever count it declares.
            text.append(static_cast<std::size_t>(std::min<std::uint64_t>(
                            repeat(e.body, "text:c", true), kMaxSheetText)),
                        ' ');
          } else if (name == "text:tab") {
            text += '\t';
          } else if (name == "text:line-break") {
            text += '\n';
          }
        }
      }
    } else if (e.kind == XmlKind::End) {
      if (name == "table:table") {
        --depth;
      } else if (depth == 1 && counted && is_cell(name) && in_cell) {
        in_cell = false;
        annotation = 0;
        std::string cell = string_body ? std::move(text) : std::move(value);
        if (!cell.empty()) {
          // A value at column 2 repeated 3 times fills columns 2, 3 and 4, and the next cell
          // starts at 5. Empty cells store nothing but still move the column on.
          for (std::uint64_t i = 0; i < cell_repeat; ++i) row_cells.emplace_back(column + i, cell);
        }
        column = sat_add(column, cell_repeat);
      } else if (depth == 1 && counted && name == "table:table-row") {
        // An empty row skips the loop however often it repeats; only the row number advances.
        if (!row_cells.empty()) {
          auto& cells = tables.back().cells;
          for (std::uint64_t r = 0; r < row_repeat; ++r) {
            // Written row by row and left to right, so the cells are already in the order the
            // layout wants.
            for (const auto& [c, t] : row_cells) cells.push_back({row + r, c, t, true});
          }
        }
        row = sat_add(row, row_repeat);
      } else if (in_cell && name == "office:annotation" && annotation > 0) {
        --annotation;
      }
    } else if (in_cell && string_body && annotation == 0) {
      append_event_text(text, e);
    }
    return true;
  });
  // Tables gathered before the error are dropped; the caller gets only the reason.
  if (walk.end == PartWalk::End::error) {
    why = walk.error;
    return std::nullopt;
  }
  return tables;
}

}  // namespace parimonde::ingest
