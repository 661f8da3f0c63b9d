// Reading the tables of an OpenDocument spreadsheet the guard measured, from its content
// part. Repeated rows and cells are written out only where they hold a value, so nothing is
// made for the empty expanses a file declares.
#pragma once

#include <zip.h>

#include <deque>
#include <optional>
#include <string>
#include <vector>

#include "ingest/sheets/sheet_cells.hpp"

namespace parimonde::ingest {

struct SheetCells {
  std::string name;
  std::deque<SheetCell> cells;  // no copying as it grows
};

// The named tables in document order; nothing when the part cannot be opened or read.
std::optional<std::vector<SheetCells>> ods_tables(zip_t* archive, zip_uint64_t content,
                                                  std::string& why);

}  // namespace parimonde::ingest
