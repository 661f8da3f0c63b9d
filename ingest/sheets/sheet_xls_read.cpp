/*
 * Turns the records of a legacy workbook stream into lists of cell texts, one list per measured
 * sheet. A first pass over the workbook globals gathers the shared strings, since cells refer to
 * them by index. Then each sheet's records are replayed between its measured offset and end, and a
 * cell record becomes text at its row and column. A formula with a text result spans two records,
 * so its position is held until the text arrives.
 */
#include "ingest/sheets/sheet_xls_read.hpp"

#include <bit>
#include <cstring>

namespace parimonde::ingest {
namespace {

using biff::u16_at;
using biff::u32_at;
using biff::u8_at;

double f64_at(std::string_view b, std::size_t at) {
  std::uint64_t bits = u32_at(b, at) | std::uint64_t{u32_at(b, at + 4)} << 32;
  return std::bit_cast<double>(bits);
}

// Bit 1 picks the form: set, the upper 30 bits are a signed integer; clear, they are the top bits
// of a double whose other bits are zero. Bit 0 then divides by 100. So 4939 has both bits set,
// 4939 >> 2 is 1234, and the result is 12.34.
double rk_value(std::uint32_t rk) {
  double v = (rk & 2) ? static_cast<double>(static_cast<std::int32_t>(rk) >> 2)
                      : std::bit_cast<double>(std::uint64_t{rk & 0xFFFFFFFCu} << 32);
  return (rk & 1) ? v / 100 : v;
}

}  // namespace

std::vector<SheetCells> xls_sheets(std::string_view stream,
                                   const std::vector<biff::SheetCost>& measured) {
  const auto globals = biff::globals_of(stream);
  std::vector<std::string> shared;
  {
    biff::Records records(stream, 0);
    for (;;) {
      auto next = records.next();
      // A failed read ends the list as the end record does, and the strings met so far are kept.
      if (!next || !*next || (*next)->type == 0x000A) break;
      if ((*next)->type == 0x00FC) {
        biff::shared_strings(**next, [&](const std::string& t, std::uint64_t) { shared.push_back(t); });
      }
    }
  }
  std::vector<SheetCells> out;
  for (const auto& cost : measured) {
    SheetCells sheet{cost.name, {}};
    // The view is cut at the end but still starts at 0, so that cost.offset, counted from the
    // start of the stream, stays valid.
    const std::string_view range = stream.substr(0, cost.end);
    biff::Records records(range, cost.offset);
    bool pending = false;
    std::uint64_t pending_row = 0, pending_column = 0;
    auto put = [&](std::uint64_t row, std::uint64_t column, std::string text) {
      if (!text.empty()) sheet.cells.push_back({row, column, std::move(text), true});
    };
    for (;;) {
      auto next = records.next();
      if (!next || !*next) break;
      const biff::Record& r = **next;
      const std::string_view b = r.body;
      if (r.type == 0x000A) break;
      switch (r.type) {
        case 0x0203:  // NUMBER
          put(u16_at(b, 0), u16_at(b, 2), number_text(f64_at(b, 6)));
          break;
        case 0x027E:  // RK
          put(u16_at(b, 0), u16_at(b, 2), number_text(rk_value(u32_at(b, 6))));
          break;
        case 0x00BD: {  // MULRK
          const std::uint16_t first = u16_at(b, 2);
          for (std::size_t i = 0; 4 + 6 * i + 6 <= b.size() - 2; ++i) {
            // The number follows two other bytes in its six-byte entry. An 18-byte body has
            // entries at 4 and 10, and its last two bytes belong to no entry.
            put(u16_at(b, 0), first + i, number_text(rk_value(u32_at(b, 4 + 6 * i + 2))));
          }
          break;
        }
        case 0x0204:  // LABEL
        case 0x00D6:  // RSTRING
          if (auto s = biff::cell_string(b.substr(6), globals.page, globals.biff8)) {
            put(u16_at(b, 0), u16_at(b, 2), std::move(s->text));
          }
          break;
        case 0x00FD: {  // LABELSST
          const std::uint32_t i = u32_at(b, 6);
          // An index past the list yields no cell, which also covers a list cut short above.
          if (i < shared.size()) put(u16_at(b, 0), u16_at(b, 2), shared[i]);
          break;
        }
        case 0x0205:  // BOOLERR
          put(u16_at(b, 0), u16_at(b, 2),
              u8_at(b, 7) == 0 ? std::string(u8_at(b, 6) ? "true" : "false")
                               : std::string(error_text(u8_at(b, 6))));
          break;
        case 0x0006: {  // FORMULA, by its cached result
          // A new formula drops a text result still awaited, so a later STRING cannot land on the
          // older cell.
          pending = false;
          const std::uint64_t row = u16_at(b, 0), column = u16_at(b, 2);
          // Two 0xFF bytes at the top of the eight-byte result mark it as not a number; byte 6
          // then gives its kind and byte 8 its value.
          if (u8_at(b, 12) == 0xFF && u8_at(b, 13) == 0xFF) {
            switch (u8_at(b, 6)) {
              case 0:
                pending = true;
                pending_row = row;
                pending_column = column;
                break;
              case 1:
                put(row, column, u8_at(b, 8) ? "true" : "false");
                break;
              case 2:
                put(row, column, std::string(error_text(u8_at(b, 8))));
                break;
              default:
                break;
            }
          } else {
            put(row, column, number_text(f64_at(b, 6)));
          }
          break;
        }
        case 0x0207:  // STRING, the text result of the formula before it
          // Other records in between leave the wait standing, and it ends here even when the text
          // cannot be read.
          if (pending) {
            if (auto s = biff::cell_string(b, globals.page, globals.biff8)) {
              put(pending_row, pending_column, std::move(s->text));
            }
            pending = false;
          }
          break;
        default:
          break;
      }
    }
    out.push_back(std::move(sheet));
  }
  return out;
}

}  // namespace parimonde::ingest
