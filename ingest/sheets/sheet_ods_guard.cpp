/*
 * Decides whether an OpenDocument spreadsheet is too costly to load, by streaming its
 * "content.xml" once without building any cells. survey_ods() checks the archive's directory and
 * manifest, then feeds XML events to ContentWalk, a state machine that follows tables, rows and
 * cells. Each cell's cost comes from ods_cell() and, for text held in the body, from the events up
 * to its end tag; finish_cell() then books it. Text, cell counts and grid area are kept as
 * separate running totals in saturating arithmetic, so a huge repeat count ends at a limit instead
 * of wrapping. The first refusal stops the walk.
 */
#include "ingest/sheets/sheet_ods_guard.hpp"

#include <algorithm>

#include "ingest/sheets/capped_part.hpp"
#include "ingest/documents/encoding_label.hpp"
#include "ingest/path_names.hpp"
#include "ingest/sheets/raw_attributes.hpp"
#include "ingest/sheets/sheet_entries.hpp"
#include "ingest/sheets/sheet_refusals.hpp"

namespace parimonde::ingest {
namespace {

constexpr std::string_view kCell = "table:table-cell";
constexpr std::string_view kCovered = "table:covered-table-cell";

bool is_cell(std::string_view name) { return name == kCell || name == kCovered; }

// An absent count stands for one, but a written 0 stays 0, which finish_cell() has to allow for.
std::uint64_t repeat_of(const Count& c) { return c.kind == Count::Kind::value ? c.value : 1; }

// The walk of "content.xml"; feed() answers a refusal when one is met.
class ContentWalk {
 public:
  std::optional<std::string> feed(const XmlEvent& e) {
    auto answer = step(e);
    // Tested after each event, so the walk stops soon after the budget is passed. A refusal from
    // the step itself takes precedence.
    if (!answer && budget_ > kMaxSheetText) answer = too_much_sheet_text(name_);
    return answer;
  }

  // Named expressions count as outside, because they are no part of a table's rows.
  bool inside_table() const { return state_ != State::outside && state_ != State::named; }

 private:
  enum class State { outside, table, row, cell_text, annotation, skipping, named };

  std::optional<std::string> step(const XmlEvent& e) {
    const bool start = e.kind == XmlKind::Start;
    const bool end = e.kind == XmlKind::End;
    switch (state_) {
      case State::outside:
        if (start) return outside(e);
        break;
      case State::named:
        if (start && (e.name == "table:named-range" || e.name == "table:named-expression")) {
          // Each name costs a flat 96 bytes plus the raw length of its name, expression and
          // address. A malformed piece ends the scan but keeps what was added so far.
          std::uint64_t bytes = 96;
          RawAttributes scan(e.body);
          while (auto a = scan.next()) {
            if (a->malformed) break;
            if (a->name == "table:name" || a->name == "table:expression" ||
                a->name == "table:cell-range-address") {
              bytes = sat_add(bytes, a->value.size());
            }
          }
          budget_ = sat_add(budget_, bytes);
        } else if (end && e.name == "table:named-expressions") {
          state_ = State::outside;
        }
        break;
      case State::table:
        if (start && e.name == "table:table-row") {
          const auto repeat = count(e.body, "table:number-rows-repeated", true);
          if (repeat.kind == Count::Kind::unreadable) return std::string(sentence::kRepeat);
          row_repeat_ = repeat_of(repeat);
          column_ = 0;
          // Drops the run of empty cells that ended the previous row, so trailing blanks are never
          // counted as cells.
          pending_empty_ = 0;
          state_ = State::row;
        } else if (end && e.name == "table:table") {
          if (area_) {
            // Adds the finished table's rectangle to the total for the document. Rows run from the
            // first occupied one, columns from 0: occupied rows 2 to 5 with last column 3 make 4
            // by 4, or 16 cells.
            closed_cells_ = sat_add(closed_cells_, sat_mul(last_row_ - first_row_ + 1,
                                                           sat_add(last_column_, 1)));
          }
          state_ = State::outside;
        }
        break;
      case State::row:
        if (start && is_cell(e.name)) {
          const auto cost = ods_cell(e.body, column_);
          if (!cost) return std::string(sentence::kRepeat);
          cell_ = *cost;
          if (cell_.text_in_body) {
            first_paragraph_ = true;
            state_ = State::cell_text;
          } else {
            // The attributes already give this cell's whole cost, so it is booked at its start tag
            // and its body is passed over up to the matching end tag.
            skipped_.assign(e.name);
            depth_ = 0;
            state_ = State::skipping;
            return finish_cell();
          }
        } else if (end && e.name == "table:table-row") {
          // Advanced only when the row ends, so that while its cells are booked `rows_seen_` is
          // still the index of the row's first copy.
          rows_seen_ = sat_add(rows_seen_, row_repeat_);
          state_ = State::table;
        }
        break;
      case State::cell_text:
        if (start) {
          if (e.name == "text:p") {
            // One byte for the line break between paragraphs; the first paragraph has none before
            // it.
            if (!first_paragraph_) cell_.text_bytes = sat_add(cell_.text_bytes, 1);
            first_paragraph_ = false;
          } else if (e.name == "text:s") {
            // A space element without a count stands for one space, and repeat_of() supplies that.
            const auto spaces = count(e.body, "text:c", true);
            if (spaces.kind == Count::Kind::unreadable) return std::string(sentence::kRepeat);
            cell_.text_bytes = sat_add(cell_.text_bytes, repeat_of(spaces));
          } else if (e.name == "office:annotation") {
            state_ = State::annotation;
          }
        } else if (e.kind == XmlKind::Text) {
          cell_.text_bytes = sat_add(cell_.text_bytes, e.body.size());
        } else if (e.kind == XmlKind::Reference) {
          // Charges 4 bytes, the longest UTF-8 form of a single character, without resolving the
          // reference.
          cell_.text_bytes = sat_add(cell_.text_bytes, 4);
        } else if (end && is_cell(e.name)) {
          state_ = State::row;
          return finish_cell();
        }
        break;
      case State::annotation:
        // Text inside a comment on the cell is not added to the cell's own text.
        if (end && e.name == "office:annotation") state_ = State::cell_text;
        break;
      case State::skipping:
        if (start && e.name == skipped_) {
          // Counts nested elements of the same name, so that an inner end tag is not taken for the
          // end of the skipped cell.
          ++depth_;
        } else if (end && e.name == skipped_) {
          if (depth_ == 0) {
            state_ = State::row;
          } else {
            --depth_;
          }
        }
        break;
    }
    return std::nullopt;
  }

  std::optional<std::string> outside(const XmlEvent& e) {
    if (e.name == "table:table") {
      const auto raw = raw_attribute(e.body, "table:name");
      if (raw.kind != RawValue::Kind::found) return std::nullopt;
      if (++tables_ > kMaxSheets) return sentence::sheets(tables_);
      name_ = value_text(raw.value);
      // The name is charged twice over a flat 96 bytes: a name of 10 bytes costs 116.
      budget_ = sat_add(budget_, sat_add(96, sat_mul(2, raw.value.size())));
      table_cells_ = 0;
      rows_seen_ = 0;
      area_ = false;
      column_ = 0;
      state_ = State::table;
    } else if (e.name == "style:style") {
      const auto raw = raw_attribute(e.body, "style:name");
      // Remembered until the next style element, since the table properties that are charged for
      // it arrive as a later event.
      style_ = raw.kind == RawValue::Kind::found;
      style_name_ = raw.value.size();
    } else if (e.name == "style:table-properties") {
      if (style_) budget_ = sat_add(budget_, style_name_ + 64);
    } else if (e.name == "table:named-expressions") {
      state_ = State::named;
    }
    return std::nullopt;
  }

  // Books one finished cell against all three totals. An empty run waits in `pending_empty_` until
  // another cell follows it in the row: 3 empty cells and then 1 with text count as 4, while 1000
  // empty ones after that add nothing if the row ends there.
  std::optional<std::string> finish_cell() {
    const OdsCell& c = cell_;
    column_ = sat_add(column_, c.repeat);
    table_cells_ = sat_add(table_cells_, pending_empty_);
    if (c.occupied) {
      table_cells_ = sat_add(table_cells_, c.repeat);
      budget_ = sat_add(budget_, sat_mul(c.text_bytes, c.repeat));
      pending_empty_ = 0;
    } else {
      pending_empty_ = c.repeat;
    }
    if (table_cells_ > kMaxCells) return sentence::cumulative(name_);
    const std::uint64_t held = c.occupied ? sat_add(c.text_bytes, 32) : c.text_bytes;
    // Charged on top of the sum above, here for each repeated row as well. An occupied cell with
    // 10 bytes of text, repeated over 3 columns and 2 rows, adds 30 above and (10 + 32) * 3 * 2 =
    // 252 here.
    budget_ = sat_add(budget_, sat_mul(sat_mul(held, c.repeat), row_repeat_));
    // A cell repeated zero times covers nothing, and leaving here also keeps the "- 1" below from
    // wrapping at row or column 0.
    if (c.repeat == 0 || row_repeat_ == 0 || !c.occupied) return std::nullopt;
    const std::uint64_t top = rows_seen_;
    // Inclusive: with 4 rows seen and a repeat of 3, the cell covers rows 4 to 6.
    const std::uint64_t bottom = sat_add(rows_seen_, row_repeat_) - 1;
    const std::uint64_t right = sat_add(c.column, c.repeat) - 1;
    if (!area_) {
      area_ = true;
      first_row_ = top;
      last_row_ = bottom;
      last_column_ = right;
    } else {
      first_row_ = std::min(first_row_, top);
      last_row_ = std::max(last_row_, bottom);
      last_column_ = std::max(last_column_, right);
    }
    // What earlier tables left of the cell limit. Comparing first keeps the subtraction from
    // wrapping once they have used it up.
    const std::uint64_t left = closed_cells_ > kMaxCells ? 0 : kMaxCells - closed_cells_;
    return grid_refusal(name_, last_row_ - first_row_ + 1, sat_add(last_column_, 1), left);
  }

  State state_ = State::outside;
  std::uint64_t tables_ = 0;
  std::string name_;
  std::uint64_t budget_ = 0;
  std::uint64_t closed_cells_ = 0;
  // The current table.
  std::uint64_t table_cells_ = 0, rows_seen_ = 0;
  bool area_ = false;
  std::uint64_t first_row_ = 0, last_row_ = 0, last_column_ = 0;
  // The current row and cell.
  std::uint64_t row_repeat_ = 1, column_ = 0, pending_empty_ = 0;
  OdsCell cell_;
  bool first_paragraph_ = false;
  std::string skipped_;
  std::uint64_t depth_ = 0;
  // The most recent style.
  bool style_ = false;
  std::uint64_t style_name_ = 0;
};

}  // namespace

// Prices a cell from its attributes in the order they are written. Once a value has been seen,
// later value attributes add no bytes and a later type is ignored. The type "string" followed by a
// string value of "abc" costs 3 bytes and leaves the body unread; the type alone sends the walk
// into the body for the text.
std::optional<OdsCell> ods_cell(std::string_view attributes, std::uint64_t column) {
  const auto repeat = count(attributes, "table:number-columns-repeated", false);
  if (repeat.kind == Count::Kind::unreadable) return std::nullopt;
  OdsCell cell{column, repeat_of(repeat), 0, false, false};
  bool value = false, string_type = false, formula = false;
  RawAttributes scan(attributes);
  while (auto a = scan.next()) {
    if (a->malformed) break;
    const auto name = a->name;
    if (name == "office:value" || name == "office:boolean-value") {
      value = true;
    } else if (name == "office:date-value" || name == "office:time-value" ||
               name == "office:string-value") {
      if (!value) cell.text_bytes = sat_add(cell.text_bytes, a->value.size());
      value = true;
    } else if (name == "table:formula") {
      cell.text_bytes = sat_add(cell.text_bytes, a->value.size());
      if (!a->value.empty()) formula = true;
    } else if (name == "office:value-type") {
      if (!value) string_type = a->value == "string";
    }
  }
  // A formula is enough to make a cell occupied, even with no stored value.
  cell.occupied = value || string_type || formula;
  cell.text_in_body = string_type && !value;
  return cell;
}

// Leaves both the refusal and the archive empty when the package or its "content.xml" cannot be
// opened, so a caller has to tell that case from a pass. The archive is handed over only after a
// complete walk without a refusal.
OdsSurvey survey_ods(const std::filesystem::path& path) {
  OdsSurvey survey;
  auto archive = Archive::open(path);
  if (!archive) return survey;
  zip_t* zip = archive->get();
  if ((survey.refusal = too_many_entries(zip))) return survey;
  if (const auto at = stored_as(zip, "META-INF/manifest.xml")) {
    if (auto entry = EntryStream::open(zip, *at)) {
      const auto size = declared_size(zip, *at);
      // The declared size is tested first because it costs no unpacking; measuring then catches a
      // member that declares too little or nothing.
      if ((size && *size > kMaxManifestBytes) ||
          measured_part(*entry, kMaxManifestBytes).bytes > kMaxManifestBytes) {
        survey.refusal = sentence::manifest();
        return survey;
      }
    }
  }
  const auto at = stored_as(zip, "content.xml");
  if (!at) return survey;
  auto entry = EntryStream::open(zip, *at);
  if (!entry) return survey;
  if (const auto size = declared_size(zip, *at); size && *size > kMaxEntryBytes) {
    survey.refusal = sentence::unpacks(*size);
    return survey;
  }
  ContentWalk content;
  std::optional<std::string> answer;
  const auto walk = walk_measured(*entry, kMaxEntryBytes, [&](XmlPull& pull, const XmlEvent& e) {
    // The encoding is tested before the event is used, since the byte counts and name comparisons
    // assume UTF-8.
    answer = pull.encoding() != kUtf8 ? not_utf8_xml() : content.feed(e);
    return !answer;
  });
  if (walk.end == PartWalk::End::error) {
    // The order matters: a tripped event and a part cut off at the cap both reach the XML reader
    // as broken input, so they are ruled out before its own description is reported.
    if (walk.tripped) {
      survey.refusal = sentence::piece();
    } else if (walk.bytes > kMaxEntryBytes) {
      survey.refusal = sentence::unpacks(walk.bytes);
    } else {
      survey.refusal = sentence::unreadable(walk.error);
    }
  } else if (walk.end == PartWalk::End::stopped) {
    survey.refusal = std::move(answer);
  } else if (walk.encoding != kUtf8) {
    survey.refusal = not_utf8_xml();
  } else if (walk.bytes > kMaxEntryBytes) {
    survey.refusal = sentence::unpacks(walk.bytes);
  } else if (content.inside_table()) {
    // The XML reader is set not to match end tags to start tags, so a table still open at the end
    // is caught here.
    survey.refusal = std::string(sentence::kPartWay);
  }
  if (!survey.refusal) {
    survey.archive = std::move(*archive);
    survey.content = *at;
  }
  return survey;
}

std::optional<std::string> ods_refusal(const std::filesystem::path& path) {
  return survey_ods(path).refusal;
}

}  // namespace parimonde::ingest
