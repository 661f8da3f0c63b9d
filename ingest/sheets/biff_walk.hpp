// What loading a legacy Excel workbook would cost, estimated record by record from its
// workbook stream without building any cell text: shared strings, names, cell text,
// formula text and the work of building it, cells and grid extents. The answer is a cost
// per sheet, a refusal, or no verdict (a file this walk does not judge).
#pragma once

#include <cstdint>
#include <expected>
#include <string>
#include <string_view>
#include <vector>

#include "ingest/sheets/biff_records.hpp"
#include "support/result.hpp"

namespace parimonde::ingest::biff {

struct WalkLimits {
  std::uint64_t workbook_text = 0;
  std::uint64_t cell_text = 0;
  std::uint64_t sheets = 0;
  std::uint64_t formula_text = 0;
  std::uint64_t formula_copies = 0;
};

// The limits the workbook guard walks with.
inline constexpr WalkLimits kGuardLimits{67'108'864, 67'108'864, 1000, 134'217'728, 4'294'967'296};

struct WalkState {
  WalkLimits limits;
  std::uint64_t workbook_text = 0;
  std::uint64_t cell_text = 0;
  std::uint64_t formula_text = 0;
  std::uint64_t formula_copies = 0;
  std::uint64_t records = 0;
  std::uint64_t record_budget = 0;  // stream length / 2 + 1024

  WalkState(WalkLimits l, std::uint64_t stream_length)
      : limits(l), record_budget(stream_length / 2 + 1024) {}
};

struct SheetCost {
  std::string name;                     // from BOUNDSHEET, without U+0000
  std::uint64_t rows = 0, columns = 0;  // spanned by value cells
  std::uint64_t grid = 0;
  std::uint64_t cells = 0;
  std::uint64_t declared_rows = 0, declared_columns = 0;  // the largest DIMENSIONS
  std::uint64_t text = 0;
  std::uint64_t formula_text = 0;
  std::uint64_t formula_copies = 0;
  std::uint64_t records = 0;
  // The records the walk measured: from `offset` of the stream up to `end`.
  std::uint64_t offset = 0, end = 0;
  bool operator==(const SheetCost&) const = default;
};

// Refusal kinds carry TooManySheets' count in `sheets`.
struct WalkFailure {
  BiffError kind;
  std::uint64_t sheets = 0;
  bool verdict() const { return kind != BiffError::Unrecognised && kind != BiffError::Malformed; }
};

using WalkAnswer = support::Result<std::vector<SheetCost>, WalkFailure>;

WalkAnswer walk(std::string_view stream, WalkState& state);

// The facts of the globals the cell reader needs too.
struct Globals {
  bool biff8 = true;
  CodePage page;
};

// The code page and BIFF version of a stream's globals, read as the walk reads them.
Globals globals_of(std::string_view stream);

}  // namespace parimonde::ingest::biff
