/*
 * Adds up what reading a legacy workbook would cost, in records, text, formula work and grid size,
 * and stops as soon as a total passes its limit. The globals come first: they settle the format,
 * code page, sheet list, shared string lengths and name lengths that the sheet pass then looks up.
 * Each listed sheet is measured from its own offset. Running totals live in the caller's
 * WalkState, while per-sheet figures go into a SheetCost. A separate, lenient pass at the end
 * picks out just the format and the code page.
 */
#include "ingest/sheets/biff_walk.hpp"

#include <algorithm>
#include <map>
#include <optional>

#include "ingest/sheets/biff_formula.hpp"
#include "ingest/sheets/sheet_refusals.hpp"

namespace parimonde::ingest::biff {
namespace {

constexpr std::uint16_t kBof = 0x0809, kEof = 0x000A;

bool known_error(std::uint8_t code) {
  switch (code) {
    case 0x00: case 0x07: case 0x0F: case 0x17: case 0x1D: case 0x24: case 0x2A: case 0x2B:
      return true;
    default:
      return false;
  }
}

// The length of an absolute reference, with `row` and `column` counted from 0: row 9, column 27 is
// $AB$10, so 2 letters + 2 digits + 2 = 6. Widening the row first keeps the + 1 from wrapping.
std::uint64_t a1_length(std::uint32_t row, std::uint16_t column) {
  return column_letters(column) + decimal_digits(std::uint64_t{row} + 1) + 2;
}

// Needs at least two bytes, which both callers check. Version 0 counts as BIFF8 unless a second
// word of 0x1000 follows; a version not listed here also counts as BIFF8.
bool biff8_for(std::string_view bof) {
  const std::uint16_t version = u16_at(bof, 0);
  switch (version) {
    case 0x0002: case 0x0007: case 0x0200: case 0x0300: case 0x0400: case 0x0500:
      return false;
    case 0:
      return !(bof.size() >= 4 && u16_at(bof, 2) == 0x1000);
    default:
      return true;
  }
}

// The smallest rectangle around the cells added. Cells (2, 1) and (5, 3) give 4 rows by 3 columns,
// however few cells lie inside; with none added both counts are 0.
struct Span {
  bool any = false;
  std::uint32_t first_row = 0, last_row = 0, first_column = 0, last_column = 0;
  void add(std::uint32_t row, std::uint32_t column) {
    if (!any) {
      any = true;
      first_row = last_row = row;
      first_column = last_column = column;
      return;
    }
    first_row = std::min(first_row, row);
    last_row = std::max(last_row, row);
    first_column = std::min(first_column, column);
    last_column = std::max(last_column, column);
  }
  std::uint64_t rows() const { return any ? std::uint64_t{last_row} - first_row + 1 : 0; }
  std::uint64_t columns() const {
    return any ? std::uint64_t{last_column} - first_column + 1 : 0;
  }
};

// What a defined name refers to, kept until the globals have been read, since the sheet it points
// at may be listed later. `length` leaves out the sheet part, and `xti` has a meaning only when
// `sheet` is set.
struct NameReference {
  std::uint64_t length = 0;
  bool sheet = false;
  std::uint16_t xti = 0;
};

class Walk {
 public:
  Walk(std::string_view stream, WalkState& state) : stream_(stream), s_(state) {}

  WalkAnswer run() {
    if (auto failed = globals()) return std::unexpected(*failed);
    std::vector<SheetCost> out;
    std::map<std::uint64_t, SheetCost> measured;
    for (const auto& [offset, name] : sheets_) {
      // Several sheet entries may share one offset. The substream is measured once, but its cost
      // is charged again for each entry, so repeated entries cannot slip under the limits.
      if (auto known = measured.find(offset); known != measured.end()) {
        SheetCost again = known->second;
        again.name = name;
        s_.records = sat_add(s_.records, again.records);
        if (s_.records > s_.record_budget) return fail(BiffError::Overclaimed);
        if (auto f = add_cell_text(again.text)) return std::unexpected(*f);
        if (auto f = add_formula(again.formula_text, again.formula_copies)) {
          return std::unexpected(*f);
        }
        out.push_back(std::move(again));
        continue;
      }
      // An offset past the end closes the list: the sheets measured so far are returned as an
      // answer, and later entries are not looked at.
      if (offset >= stream_.size()) break;
      SheetCost cost;
      cost.name = name;
      cost.offset = offset;
      bool ended = false;
      if (auto f = sheet(cost, ended)) return std::unexpected(*f);
      // The copy for `measured` has to be made before `cost` is moved into the result.
      measured.emplace(offset, cost);
      out.push_back(std::move(cost));
      if (ended) break;
    }
    return out;
  }

 private:
  std::unexpected<WalkFailure> fail(BiffError kind) { return std::unexpected(WalkFailure{kind}); }

  // A record is charged together with its CONTINUE pieces: one with 3 pieces costs 4. `sheet` is
  // null while the globals are read, when no sheet is to be charged.
  std::optional<WalkFailure> count(const Record& r, SheetCost* sheet) {
    const std::uint64_t n = 1 + r.pieces.size();
    s_.records = sat_add(s_.records, n);
    if (sheet) sheet->records = sat_add(sheet->records, n);
    if (s_.records > s_.record_budget) return WalkFailure{BiffError::Overclaimed};
    return std::nullopt;
  }

  // The amount is added before the test, and a total equal to the limit still passes.
  std::optional<WalkFailure> add_workbook_text(std::uint64_t n) {
    s_.workbook_text = sat_add(s_.workbook_text, n);
    if (s_.workbook_text > s_.limits.workbook_text) return WalkFailure{BiffError::TooMuchText};
    return std::nullopt;
  }
  std::optional<WalkFailure> add_cell_text(std::uint64_t n) {
    s_.cell_text = sat_add(s_.cell_text, n);
    if (s_.cell_text > s_.limits.cell_text) return WalkFailure{BiffError::TooMuchText};
    return std::nullopt;
  }
  // Text is tested before copies, so when both would go over, the text failure is the one
  // reported.
  std::optional<WalkFailure> add_formula(std::uint64_t text, std::uint64_t copies) {
    s_.formula_text = sat_add(s_.formula_text, text);
    if (s_.formula_text > s_.limits.formula_text) return WalkFailure{BiffError::TooMuchFormulaText};
    s_.formula_copies = sat_add(s_.formula_copies, copies);
    if (s_.formula_copies > s_.limits.formula_copies) {
      return WalkFailure{BiffError::TooMuchFormulaWork};
    }
    return std::nullopt;
  }

  // Reads up to the first end record or the end of the stream. Unlike in sheet(), a damaged record
  // here fails the whole walk, because the sheets cannot be measured without these tables.
  std::optional<WalkFailure> globals() {
    const WalkFailure no_verdict{BiffError::Malformed};
    Records records(stream_, 0);
    for (;;) {
      auto next = records.next();
      if (!next) return WalkFailure{next.error()};
      if (!*next) break;
      const Record& r = **next;
      if (auto f = count(r, nullptr)) return f;
      const std::string_view b = r.body;
      std::optional<WalkFailure> f;
      switch (r.type) {
        case kBof:
          if (b.size() < 2) return no_verdict;
          // Later records are laid out and decoded by this flag, so it has to be set before any
          // string is read.
          biff8_ = biff8_for(b);
          break;
        case kEof:
          return end_of_globals();
        case 0x0017:
          if (!biff8_) break;
          if (b.size() < 2) return no_verdict;
          {
            // The claimed count is held to the whole entries present: a 20-byte body has room for
            // (20 - 2) / 6 = 3, even if it claims 1000.
            const std::size_t k = std::min<std::size_t>(u16_at(b, 0), (b.size() - 2) / 6);
            for (std::size_t j = 0; j < k; ++j) {
              // The middle word of each six-byte entry is kept as signed; a negative value matches
              // no sheet and is sorted out when the entry is used.
              xti_.push_back(static_cast<std::int16_t>(u16_at(b, 2 + 6 * j + 2)));
            }
            f = add_workbook_text(12 * std::uint64_t{k});
          }
          break;
        case 0x0018:
          f = name(b);
          break;
        case 0x0022:
          if (b.size() < 2) return no_verdict;
          break;
        case 0x002F:
          if (b.size() < 2 || u16_at(b, 0) != 0) return no_verdict;
          break;
        case 0x0042: {
          if (b.size() < 2) return no_verdict;
          auto encoding = encoding_of_code_page(u16_at(b, 0));
          if (!encoding) return no_verdict;
          // Affects the strings read from here on; those already decoded keep the lengths they
          // were given.
          page_.encoding = std::move(*encoding);
          break;
        }
        case 0x0085:
          f = boundsheet(b);
          break;
        case 0x00E0:
          if (b.size() < 4) return no_verdict;
          f = add_workbook_text(4);
          break;
        case 0x00FC: {
          std::optional<WalkFailure> over;
          // The callback cannot stop shared_strings(), so `over` holds the first failure while the
          // rest is still decoded. It is tested before `ok`, so an exceeded limit wins over a
          // malformed tail.
          const bool ok = shared_strings(r, [&](const std::string& text, std::uint64_t room) {
            shared_.push_back(text.size());
            if (!over) over = add_workbook_text(sat_add(room, 48));
          });
          if (over) return over;
          if (!ok) return no_verdict;
          break;
        }
        case 0x013D:
          // An odd last byte is not charged: a 7-byte body costs 40 * 6 = 240.
          f = add_workbook_text(40 * std::uint64_t{b.size() & ~std::size_t{1}});
          break;
        default:
          break;
      }
      if (f) return f;
    }
    return end_of_globals();
  }

  std::optional<WalkFailure> boundsheet(std::string_view b) {
    const WalkFailure no_verdict{BiffError::Malformed};
    if (b.size() < 6) return no_verdict;
    const std::uint8_t state = u8_at(b, 4) & 0x3F, type = u8_at(b, 5);
    if (state > 2 || !(type == 0 || type == 1 || type == 2 || type == 6)) return no_verdict;
    // The length byte, and in BIFF8 the flags byte after it, must exist before the name is read;
    // the substr() calls below rely on this.
    if (b.size() == 6 || (biff8_ && b.size() == 7)) return no_verdict;
    const std::uint64_t n = u8_at(b, 6);
    std::string name;
    if (biff8_) {
      decode_to(name, page_, true, b.substr(8), n, u8_at(b, 7) & 1);
    } else {
      decode_to(name, page_, false, b.substr(7), n, false);
    }
    // Room is charged for the name as decoded, NULs included, while the stored name and its length
    // are without them. An ASCII "Sheet1" costs 6 + 2 * 6 + 112 = 130.
    const std::uint64_t decoded = name.size();
    std::erase(name, '\0');
    sheets_.emplace_back(u32_at(b, 0), name);
    sheet_name_lengths_.push_back(name.size());
    return add_workbook_text(capacity(n, decoded) + 2 * std::uint64_t{name.size()} + 112);
  }

  std::optional<WalkFailure> name(std::string_view b) {
    const WalkFailure no_verdict{BiffError::Malformed};
    if (b.size() < 14) return no_verdict;
    const std::uint64_t n = u8_at(b, 3);
    const std::size_t formula_size = u16_at(b, 4);
    std::string text;
    if (biff8_) {
      // BIFF8 puts a flags byte before the name, so at least n + 15 bytes are needed.
      if (n >= b.size() - 14) return no_verdict;
      decode_to(text, page_, true, b.substr(15), n, u8_at(b, 14) & 1);
    } else {
      decode_to(text, page_, false, b.substr(14), n, false);
    }
    if (b.size() < formula_size) return no_verdict;
    // The formula is taken from the end of the body, so its place does not depend on how many
    // bytes the name took.
    const std::string_view f = b.substr(b.size() - formula_size);
    NameReference ref;
    if (f.empty()) {
      ref.length = 10;
    } else {
      const std::uint8_t t = u8_at(f, 0);
      // The sizes passed in are one past the last byte each case reads, BIFF8 first: 7 covers the
      // word at offset 5, and 18 the byte at offset 17.
      auto need = [&](std::size_t b8, std::size_t b5) { return f.size() >= (biff8_ ? b8 : b5); };
      switch (t) {
        case 0x3A: case 0x5A: case 0x7A:
          if (!need(7, 18)) return no_verdict;
          ref.sheet = true;
          if (biff8_) {
            ref.xti = u16_at(f, 1);
            ref.length = a1_length(u16_at(f, 3), u16_at(f, 5) & 0x3FFF);
          } else {
            ref.xti = u16_at(f, 11);
            // BIFF5 keeps flags in the top two bits of the row word, so 0xC004 is row 4, shown as
            // 5.
            ref.length = a1_length(u16_at(f, 15) & 0x3FFF, u8_at(f, 17));
          }
          break;
        case 0x3B: case 0x5B: case 0x7B:
          if (!need(11, 21)) return no_verdict;
          ref.sheet = true;
          if (biff8_) {
            ref.xti = u16_at(f, 1);
            // Two corners and the colon between them: $A$1:$B$10 is 4 + 5 + 1 = 10.
            ref.length = a1_length(u16_at(f, 3), u16_at(f, 7) & 0x3FFF) +
                         a1_length(u16_at(f, 5), u16_at(f, 9) & 0x3FFF) + 1;
          } else {
            ref.xti = u16_at(f, 11);
            ref.length = a1_length(u16_at(f, 15) & 0x3FFF, u8_at(f, 19)) +
                         a1_length(u16_at(f, 17) & 0x3FFF, u8_at(f, 20)) + 1;
          }
          break;
        case 0x3C: case 0x3D: case 0x5C: case 0x5D: case 0x7C: case 0x7D:
          if (!need(3, 13)) return no_verdict;
          ref.sheet = true;
          ref.xti = u16_at(f, biff8_ ? 1 : 11);
          ref.length = 5;
          break;
        default:
          ref.length = 17 + (t < 0x10 ? 1 : 2);
          break;
      }
    }
    defined_name_lengths_.push_back(text.size());
    references_.push_back(ref);
    return add_workbook_text(ref.length + capacity(n, text.size()) + 96);
  }

  std::optional<WalkFailure> end_of_globals() {
    if (sheets_.size() > s_.limits.sheets) {
      return WalkFailure{BiffError::TooManySheets, sheets_.size()};
    }
    // BIFF5 entries were not collected above, so each sheet gets an entry pointing at itself. Name
    // references and formula estimates can then look sheets up the same way in both formats.
    if (!biff8_ && xti_.empty()) {
      for (std::size_t i = 0; i < sheets_.size(); ++i) xti_.push_back(static_cast<std::int16_t>(i));
    }
    // References that name a sheet are charged here on top of what name() added. For $A$1 on a
    // sheet called Data this is 4 + 1 + 4 = 9; an entry that leads to no sheet counts 5 in place
    // of the name and separator.
    for (const auto& ref : references_) {
      if (!ref.sheet) continue;
      std::uint64_t part = 5;
      if (ref.xti < xti_.size()) {
        const std::int16_t first = xti_[ref.xti];
        if (first >= 0 && static_cast<std::size_t>(first) < sheets_.size()) {
          part = sheet_name_lengths_[static_cast<std::size_t>(first)] + 1;
        }
      }
      if (auto f = add_workbook_text(part + ref.length)) return f;
    }
    return std::nullopt;
  }

  // Measures one substream; `ended` when a malformed record ends the whole walk.
  std::optional<WalkFailure> sheet(SheetCost& cost, bool& ended) {
    Span values, formulas;
    bool formula_cell = false;
    std::uint16_t formula_row = 0, formula_column = 0;
    std::uint64_t declared = 0;
    const FormulaFacts facts{biff8_, &page_, &xti_, &sheet_name_lengths_, &defined_name_lengths_};
    Records records(stream_, cost.offset);
    // Gives `end` a valid value even if the first record cannot be read.
    cost.end = cost.offset;
    auto finish = [&] {
      cost.rows = values.rows();
      cost.columns = values.columns();
      cost.grid = sat_mul(cost.rows, cost.columns);
      // The formula rectangle is added to the value rectangle even where they overlap: values over
      // 100 by 10 and formulas over 5 by 2 give 1010.
      if (formulas.any) cost.grid = sat_add(cost.grid, sat_mul(formulas.rows(), formulas.columns()));
    };
    auto text = [&](std::uint64_t n) {
      cost.text = sat_add(cost.text, n);
      return add_cell_text(n);
    };
    for (;;) {
      auto next = records.next();
      if (!next) {
        // Too many pieces refuses the workbook, whereas a cut record merely ends the walk and
        // keeps what was counted before it.
        if (next.error() == BiffError::TooManyPieces) return WalkFailure{next.error()};
        ended = true;
        break;
      }
      if (!*next) break;
      const Record& r = **next;
      if (auto f = count(r, &cost)) return f;
      const std::string_view b = r.body;
      bool malformed = false;
      std::optional<WalkFailure> f;
      // Reads the row and column from the first four bytes, so each case must check the body size
      // before calling it.
      auto cell = [&](std::uint64_t n = 1) {
        values.add(u16_at(b, 0), u16_at(b, 2));
        cost.cells = sat_add(cost.cells, n);
      };
      switch (r.type) {
        case 0x0006: {
          if (b.size() < 20) {
            malformed = true;
            break;
          }
          // Two 0xFF bytes here mark a result that is not a number; byte 6 then tells its kind.
          if (u8_at(b, 12) == 0xFF && u8_at(b, 13) == 0xFF) {
            const std::uint8_t result = u8_at(b, 6);
            if (result > 3 || (result == 2 && !known_error(u8_at(b, 8)))) {
              malformed = true;
              break;
            }
            // A string result arrives in a later 0x0207 record, so one cell is counted now and
            // that record adds the second and marks the position. Other results count both at
            // once.
            if (result == 0) {
              cost.cells = sat_add(cost.cells, 1);
            } else {
              cell(2);
            }
          } else {
            cell(2);
          }
          formulas.add(u16_at(b, 0), u16_at(b, 2));
          formula_cell = true;
          formula_row = u16_at(b, 0);
          formula_column = u16_at(b, 2);
          FormulaEstimate e;
          // If the token length does not fit in the body, `e` keeps its defaults and the formula
          // is charged 128 bytes of text and no copies.
          if (b.size() >= 22 && u16_at(b, 20) <= b.size() - 22) {
            e = estimate_formula(b.substr(22, u16_at(b, 20)), b.size(), facts);
          }
          cost.formula_text = sat_add(cost.formula_text, e.text);
          cost.formula_copies = sat_add(cost.formula_copies, e.copies);
          f = add_formula(e.text, e.copies);
          break;
        }
        case kEof:
          cost.end = records.position();
          finish();
          return std::nullopt;
        case 0x00BD: {
          if (b.size() < 6) {
            malformed = true;
            break;
          }
          const std::uint16_t first = u16_at(b, 2);
          // The 16-bit cast makes the count wrap, so a last column one below the first gives 0.
          // First 2 and last 4 give 3, and the body must then be 6 + 18 = 24 bytes.
          const std::size_t k =
              static_cast<std::uint16_t>(u16_at(b, b.size() - 2) - first + 1);
          if (b.size() != 6 + 6 * k) {
            malformed = true;
            break;
          }
          // Without this exit, a first column of 0 would wrap to a huge last column below.
          if (k == 0) break;
          values.add(u16_at(b, 0), first);
          values.add(u16_at(b, 0), static_cast<std::uint32_t>(first) + k - 1);
          cost.cells = sat_add(cost.cells, k);
          break;
        }
        case 0x00D6:
        case 0x0204: {
          if (b.size() < 6) {
            malformed = true;
            break;
          }
          const auto c = unicode_string(b.substr(6), page_, biff8_);
          if (!c) {
            malformed = true;
            break;
          }
          f = text(*c);
          cell();
          break;
        }
        case 0x00E5:
          if (b.size() < 2 || b.size() < 2 + 8 * std::size_t{u16_at(b, 0)}) {
            malformed = true;
            break;
          }
          f = text(32 * std::uint64_t{u16_at(b, 0)});
          break;
        case 0x00FD: {
          if (b.size() < 10) {
            malformed = true;
            break;
          }
          const std::uint32_t index = u32_at(b, 6);
          // An index outside the shared table is passed over: no cell or text is counted, and the
          // sheet goes on.
          if (index >= shared_.size()) break;
          f = text(shared_[index] + 24);
          cell();
          break;
        }
        case 0x0200: {
          std::uint64_t fr, lr, fc, lc;
          if (b.size() == 14) {
            fr = u32_at(b, 0), lr = u32_at(b, 4), fc = u16_at(b, 8), lc = u16_at(b, 10);
          } else if (b.size() == 10) {
            fr = u16_at(b, 0), lr = u16_at(b, 2), fc = u16_at(b, 4), lc = u16_at(b, 6);
          } else {
            malformed = true;
            break;
          }
          // A last row or column of 0 counts as one cell. Otherwise the last values are exclusive:
          // rows 2 to 10 and columns 1 to 5 give 8 by 4. Reversed rows fall back to the last row
          // alone, and an unusable first column to 0.
          std::uint64_t rows = 1, columns = 1;
          if (lr != 0 && lc != 0) {
            rows = fr > lr ? lr : lr - fr;
            if (fc > 255 || fc > lc) fc = 0;
            columns = lc - fc;
          }
          // When a sheet declares its size more than once, the largest area is kept.
          if (sat_mul(rows, columns) > declared) {
            declared = sat_mul(rows, columns);
            cost.declared_rows = rows;
            cost.declared_columns = columns;
          }
          break;
        }
        case 0x0203:
          if (b.size() < 14) {
            malformed = true;
            break;
          }
          cell();
          break;
        case 0x0205:
          // Byte 7 tells whether byte 6 is an error code, and only then is the code checked.
          if (b.size() < 8 || u8_at(b, 7) > 1 || (u8_at(b, 7) == 1 && !known_error(u8_at(b, 6)))) {
            malformed = true;
            break;
          }
          cell();
          break;
        case 0x0207: {
          const auto c = unicode_string(b, page_, biff8_);
          if (!c) {
            malformed = true;
            break;
          }
          f = text(*c);
          // The record carries no position of its own, so it belongs to the latest formula; with
          // none before it, no position is marked.
          if (formula_cell) values.add(formula_row, formula_column);
          cost.cells = sat_add(cost.cells, 1);
          break;
        }
        case 0x027E:
          if (b.size() < 10) {
            malformed = true;
            break;
          }
          cell();
          break;
        default:
          break;
      }
      if (f) return f;
      if (malformed) {
        ended = true;
        break;
      }
      // Reached after a good record only, so a malformed one leaves `end` at the close of the
      // record before it.
      cost.end = records.position();
    }
    finish();
    return std::nullopt;
  }

  std::string_view stream_;
  WalkState& s_;
  bool biff8_ = true;
  CodePage page_;
  // Offset and name, in the order listed; sheet_name_lengths_ runs parallel to it, and xti_ holds
  // indexes into both.
  std::vector<std::pair<std::uint64_t, std::string>> sheets_;
  std::vector<std::uint64_t> sheet_name_lengths_;
  std::vector<std::int16_t> xti_;
  std::vector<std::uint64_t> defined_name_lengths_;
  std::vector<NameReference> references_;
  // The UTF-8 length of each shared string by index, enough to charge a cell without keeping the
  // text.
  std::vector<std::uint64_t> shared_;
};

}  // namespace

WalkAnswer walk(std::string_view stream, WalkState& state) { return Walk(stream, state).run(); }

// Charges nothing and reports no failure: a cut record ends the loop with what was found so far,
// and an unknown code page number leaves the encoding as it was.
Globals globals_of(std::string_view stream) {
  Globals g;
  Records records(stream, 0);
  for (;;) {
    auto next = records.next();
    if (!next || !*next) break;
    const Record& r = **next;
    if (r.type == kEof) break;
    if (r.type == kBof && r.body.size() >= 2) g.biff8 = biff8_for(r.body);
    if (r.type == 0x0042 && r.body.size() >= 2) {
      if (auto e = encoding_of_code_page(u16_at(r.body, 0))) g.page.encoding = std::move(*e);
    }
  }
  return g;
}

}  // namespace parimonde::ingest::biff
