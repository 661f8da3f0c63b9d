/*
 * Turns a workbook path into rows of cell texts and one joined text. The extension picks a reader,
 * which runs its format's guard first and refuses the whole workbook if that objects. Cells then
 * go to one Layout per workbook, which holds the remaining budgets and writes each sheet through a
 * RowWriter. XLSX sheets are streamed, once to measure and again to write, while ODS and XLS
 * sheets arrive as gathered cells. A sheet that breaks a limit during layout leaves a sentence,
 * and the sheets after it still get their turn.
 */
#include "ingest/sheets/sheet_read.hpp"

#include <algorithm>
#include <array>
#include <cstddef>
#include <cstring>
#include <deque>

#include "ingest/sheets/biff_compound.hpp"
#include "ingest/sheets/sheet_ods_guard.hpp"
#include "ingest/sheets/sheet_ods_read.hpp"
#include "ingest/sheets/sheet_refusals.hpp"
#include "ingest/sheets/sheet_xls_read.hpp"
#include "ingest/sheets/sheet_xlsx_guard.hpp"
#include "ingest/sheets/sheet_xlsx_read.hpp"
#include "ingest/vetted.hpp"
#include "support/white_space.hpp"

namespace parimonde::ingest {
namespace {

// Lays out one sheet's cells, handed over in row order, as rows of `columns` texts from
// column `left`; rows without a non-blank cell are dropped.
class RowWriter {
 public:
  // Appends straight to the caller's text, which must outlive the writer. Every cell handed over
  // must have a column from left to left + columns - 1, because add does not check the index.
  RowWriter(std::string& text, std::string name, std::uint64_t left, std::uint64_t columns)
      : text_(text), sheet_{std::move(name), {}}, left_(left), columns_(columns) {}

  // False for a cell that comes before the one handed over last.
  bool add(SheetCell&& c) {
    // The same position twice is accepted and the later text replaces the earlier. After row 3,
    // column 2, a cell at row 3, column 1 is refused.
    if (started_ && (c.row < row_ || (c.row == row_ && c.column < column_))) return false;
    if (!started_ || c.row != row_) {
      // A new row number is what ends the previous row. On the first cell there is nothing to
      // write yet.
      flush();
      started_ = true;
      row_ = c.row;
      // Refilled for each row, since flush moves the vector away.
      cells_.assign(columns_, std::string());
      kept_ = false;
    }
    column_ = c.column;
    kept_ = kept_ || !support::trim_white(c.text).empty();
    cells_[c.column - left_] = std::move(c.text);
    return true;
  }

  // The last row has no successor to push it out, so it is flushed here. The extra newline leaves
  // a blank line after the sheet's rows. The writer is spent afterwards.
  Sheet finish() && {
    flush();
    text_ += '\n';
    return std::move(sheet_);
  }

 private:
  // Cells "a", "" and "b" become "a", two tabs, "b" and a newline. A dropped row leaves no gap, so
  // positions in the sheet's rows are not row numbers of the workbook.
  void flush() {
    if (!started_ || !kept_) return;
    for (std::size_t k = 0; k < cells_.size(); ++k) {
      if (k > 0) text_ += '\t';
      text_ += cells_[k];
    }
    text_ += '\n';
    sheet_.rows.push_back(std::move(cells_));
    kept_ = false;
  }

  std::string& text_;
  Sheet sheet_;
  std::uint64_t left_, columns_;
  bool started_ = false, kept_ = false;
  std::uint64_t row_ = 0, column_ = 0;
  std::vector<std::string> cells_;
};

// What one call lays out, and the budgets the sheets share.
class Layout {
 public:
  // An XLSX sheet is measured as its cells stream past, 32 bytes a cell and its text, before
  // anything of it is kept; then streamed again into rows. A sheet that meets a limit leaves
  // its sentence instead.
  template <class Stream>
  void measure_and_lay_out(const std::string& name, Stream&& stream) {
    std::uint64_t size = 0, texts = 0;
    std::uint64_t top = 0, bottom = 0, left = 0, right = 0;
    bool any = false;
    std::optional<std::string> sentence;
    const CellStream end = stream([&](SheetCell&& c) {
      // With the full 67,108,864 bytes left, 2,097,152 cells without text just fit and one more
      // stops the stream.
      size = sat_add(size, sat_add(32, c.measured_text ? c.text.size() : 0));
      // Counts every text, even those left out of size, because the reservation below has to cover
      // them all.
      texts += c.text.size();
      if (size > text_left_) {
        sentence = too_much_sheet_text(name);
        return false;
      }
      if (!any) {
        any = true;
        top = bottom = c.row;
        left = right = c.column;
      } else {
        top = std::min(top, c.row), bottom = std::max(bottom, c.row);
        left = std::min(left, c.column), right = std::max(right, c.column);
      }
      // Checked at every cell, so a far-off one stops the pass at once: cells at (0, 0) and (1999,
      // 1000) already span 2000 × 1001 = 2,002,000.
      if (auto refusal = grid_refusal(name, bottom - top + 1, right - left + 1, cells_left_)) {
        sentence = std::move(refusal);
        return false;
      }
      return true;
    });
    // A sheet refused here is charged to neither budget, so a smaller one after it can still fit.
    if (sentence) {
      sentences_.push_back(std::move(*sentence));
      return;
    }
    // Charged before the check below, so a stream that failed also uses up text budget.
    text_left_ -= std::min(size, text_left_);
    if (end == CellStream::failed || !any) return;  // no range to give
    const std::size_t mark = text_.size();
    // Cannot overflow: the last cell's check held this same product to cells_left_.
    const std::uint64_t grid = (bottom - top + 1) * (right - left + 1);
    // The rows' text is at most the cells' texts and one separator a grid cell.
    text_.reserve(mark + texts + grid + 1);
    RowWriter rows(text_, name, left, right - left + 1);
    // When add refuses a cell the pass does not count as done, and the half-filled writer is
    // abandoned without finish.
    if (stream([&](SheetCell&& c) { return rows.add(std::move(c)); }) == CellStream::done) {
      sheets_.push_back(std::move(rows).finish());
      cells_left_ -= grid;
      return;
    }
    // Cells out of order: gathered and sorted instead.
    text_.resize(mark);
    std::deque<SheetCell> cells;
    stream([&](SheetCell&& c) {
      cells.push_back(std::move(c));
      return true;
    });
    // The cell budget has not been charged on this path yet; lay_out does it, so the sheet is paid
    // for once.
    lay_out(name, std::move(cells));
  }

  // Lays out cells already held in memory, in whatever order they come. An empty sheet gives
  // neither rows nor a sentence. Only the cell budget is checked and charged here, not the text
  // budget.
  void lay_out(const std::string& name, std::deque<SheetCell> cells) {
    if (cells.empty()) return;
    auto in_order = [](const SheetCell& a, const SheetCell& b) {
      return a.row != b.row ? a.row < b.row : a.column < b.column;
    };
    if (!std::is_sorted(cells.begin(), cells.end(), in_order)) {
      // Stable, so cells sharing a position keep their arrival order and the last one wins in
      // RowWriter.
      std::stable_sort(cells.begin(), cells.end(), in_order);
    }
    std::uint64_t left = cells.front().column, right = left;
    // Sorting puts the first and last rows at the ends, but the outermost columns can be in any
    // row, so they need a full scan.
    for (const auto& c : cells) left = std::min(left, c.column), right = std::max(right, c.column);
    const std::uint64_t rows = cells.back().row - cells.front().row + 1;
    const std::uint64_t columns = right - left + 1;
    if (auto refusal = grid_refusal(name, rows, columns, cells_left_)) {
      sentences_.push_back(std::move(*refusal));
      return;
    }
    RowWriter writer(text_, name, left, columns);
    // Cells are handed over row by row and dropped as they go.
    while (!cells.empty()) {
      // The answer can be ignored, since sorted cells are never refused.
      writer.add(std::move(cells.front()));
      cells.pop_front();
    }
    sheets_.push_back(std::move(writer).finish());
    cells_left_ -= rows * columns;
  }

  // A refusal here does not mean an empty answer: it can stand beside the sheets that were laid
  // out. The sentences are joined with single spaces in sheet order.
  Opened answer() && {
    Opened o;
    o.text = std::move(text_);
    o.sheets = std::move(sheets_);
    if (!sentences_.empty()) {
      std::string all;
      for (const auto& s : sentences_) {
        if (!all.empty()) all += ' ';
        all += s;
      }
      o.refusal = std::move(all);
    }
    return o;
  }

 private:
  std::uint64_t cells_left_ = kMaxCells;
  std::uint64_t text_left_ = kMaxSheetText;
  std::string text_;
  std::vector<Sheet> sheets_;
  std::vector<std::string> sentences_;
};

Opened too_many_sheets(std::size_t n) { return Opened::refused(sentence::sheets(n)); }

Opened read_xlsx(const std::filesystem::path& path) {
  auto survey = survey_xlsx(path);
  if (survey.refusal) return Opened::refused(*survey.refusal);
  if (!survey.archive) {
    // The survey found no fault but could not look inside; the archive is opened again only to
    // word the reason.
    auto archive = Archive::open(path);
    return Opened::refused(sentence::not_read(archive ? "it could not be looked inside"
                                                      : archive.error().sentence("a workbook")));
  }
  if (survey.folders.empty()) {
    return Opened::refused(sentence::not_read("it holds no workbook"));
  }
  // Only the first workbook folder is read.
  const XlsxFolder& folder = survey.folders.front();
  if (folder.sheets.size() > kMaxSheets) return too_many_sheets(folder.sheets.size());
  const auto shared = xlsx_shared_strings(survey, folder);
  zip_t* zip = survey.archive->get();
  Layout layout;
  for (const auto& sheet : folder.sheets) {
    const std::string name = xlsx_sheet_name(sheet.attributes);
    if (sheet.members.empty()) continue;
    // Each call reads the member afresh from its start, which the layout relies on, as it may run
    // this two or three times.
    layout.measure_and_lay_out(name, [&](const CellSink& sink) {
      return xlsx_cells(zip, sheet.members.front(), shared, sink);
    });
  }
  return std::move(layout).answer();
}

// Too many sheets refuses the workbook before any is laid out. Each sheet's cells are moved in and
// released as its rows are written.
Opened lay_out_all(std::vector<SheetCells> sheets) {
  if (sheets.size() > kMaxSheets) return too_many_sheets(sheets.size());
  Layout layout;
  for (auto& s : sheets) layout.lay_out(s.name, std::move(s.cells));
  return std::move(layout).answer();
}

Opened read_ods(const std::filesystem::path& path) {
  auto survey = survey_ods(path);
  if (survey.refusal) return Opened::refused(*survey.refusal);
  if (!survey.archive) {
    auto archive = Archive::open(path);
    return Opened::refused(sentence::not_read(archive ? "it has no content part"
                                                      : archive.error().sentence("a spreadsheet")));
  }
  std::string why;
  // An open archive means the content was walked, so the member is set too.
  auto tables = ods_tables(survey.archive->get(), *survey.content, why);
  if (!tables) return Opened::refused(sentence::not_read(why));
  return lay_out_all(std::move(*tables));
}

// The legacy workbook guard: the file's size and its cost walk, then each sheet's declared
// and measured extent against the workbook's limits.
std::optional<std::string> legacy_refusal(const std::vector<biff::SheetCost>& costs) {
  if (costs.size() > kMaxSheets) return sentence::sheets(costs.size());
  std::uint64_t grid = 0, cells = 0;
  for (const auto& s : costs) {
    // The product matters as well as the sides: 65,536 rows by 122 columns is 7,995,392 and
    // passes, by 123 it is 8,060,928 and does not.
    if (s.declared_rows > 65'536 || s.declared_columns > 256 ||
        sat_mul(s.declared_rows, s.declared_columns) > 8'000'000) {
      return too_much_grid(s.name, s.declared_rows, s.declared_columns);
    }
    if (auto refusal =
            grid_refusal(s.name, s.rows, s.columns, kMaxCells - std::min(grid, kMaxCells))) {
      return refusal;
    }
    grid = sat_add(grid, s.grid);
    cells = sat_add(cells, s.cells);
    // Either running total can refuse, and the sentence names the sheet that tipped it.
    if (grid > kMaxCells || cells > kMaxCells) return sentence::cumulative(s.name);
  }
  return std::nullopt;
}

// Meant for failures whose verdict() is true; a kind not listed gives an empty string, so callers
// test that first.
std::string walk_sentence(const biff::WalkFailure& f) {
  using biff::BiffError;
  switch (f.kind) {
    case BiffError::Overclaimed:
      return std::string(sentence::kOverclaimed);
    case BiffError::TooMuchText:
      return sentence::makes_room();
    case BiffError::TooMuchFormulaText:
    case BiffError::TooMuchFormulaWork:
      return std::string(sentence::kFormulas);
    case BiffError::TooManySheets:
      return sentence::sheets(f.sheets);
    case BiffError::TooManyPieces:
      return std::string(sentence::kSplit);
    default:
      return {};
  }
}

Opened read_xls(const std::filesystem::path& path) {
  auto file = open_ordinary(path);
  if (!file) return Opened::refused(sentence::not_read(file.error().message()));
  auto st = file->status();
  if (!st) return Opened::refused(sentence::not_read(st.error().message()));
  const auto length = static_cast<std::uint64_t>(st->st_size);
  std::array<std::byte, 8> head{};
  auto got = file->read_full(head);
  static constexpr unsigned char kSignature[8] = {0xD0, 0xCF, 0x11, 0xE0, 0xA1, 0xB1, 0x1A, 0xE1};
  // Compared before the size is judged, so a large file of another kind is told it is no such
  // workbook rather than that it is too big. A file under 8 bytes fails here too.
  if (!got || *got < 8 || std::memcmp(head.data(), kSignature, 8) != 0) {
    return Opened::refused(
        sentence::not_read("it is not an Excel 97-2003 workbook inside, whatever its name says"));
  }
  if (length > kMaxLegacyBytes) return Opened::refused(sentence::old_style(length));
  // The signature check consumed the first 8 bytes.
  if (!file->rewind()) return Opened::refused(sentence::not_read("it could not be read again"));
  biff::FileSource source(*file, length);
  auto stream = biff::workbook_stream(source, length);
  if (!stream) {
    const biff::WalkFailure failure{stream.error()};
    // A verdict has a sentence of its own; other errors share the general one below.
    if (failure.verdict()) return Opened::refused(walk_sentence(failure));
    return Opened::refused(
        sentence::not_read("its workbook could not be found inside it, or is damaged"));
  }
  biff::WalkState state(biff::kGuardLimits, stream->size());
  auto costs = biff::walk(*stream, state);
  if (!costs) {
    if (costs.error().verdict()) return Opened::refused(walk_sentence(costs.error()));
    return Opened::refused(sentence::not_read("its workbook is damaged or locked with a password"));
  }
  // The costs are judged before xls_sheets builds any cells from the stream.
  if (auto refusal = legacy_refusal(*costs)) return Opened::refused(*refusal);
  return lay_out_all(xls_sheets(*stream, *costs));
}

}  // namespace

Opened from_sheet(const std::filesystem::path& path) {
  // A path without a usable extension becomes "", matches no reader and gets the kind sentence.
  const std::string kind = lowered_extension(path).value_or("");
  if (kind == "xlsx" || kind == "xlsm") return read_xlsx(path);
  if (kind == "ods") return read_ods(path);
  if (kind == "xls") return read_xls(path);
  return Opened::refused(sentence::kKind);
}

}  // namespace parimonde::ingest
