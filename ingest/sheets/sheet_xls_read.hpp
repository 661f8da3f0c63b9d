// Reading the cells of a legacy Excel workbook over the records the cost walk measured:
// each sheet from its offset up to where the walk stopped, and only the sheets it reached.
// A sheet is built from the cells met, never from the extent it declares.
#pragma once

#include <string_view>
#include <vector>

#include "ingest/sheets/biff_walk.hpp"
#include "ingest/sheets/sheet_ods_read.hpp"

namespace parimonde::ingest {

std::vector<SheetCells> xls_sheets(std::string_view stream,
                                   const std::vector<biff::SheetCost>& measured);

}  // namespace parimonde::ingest
