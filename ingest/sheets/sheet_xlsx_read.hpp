// Reading the cells of an Office Open XML workbook the guard measured: its shared strings
// and, one sheet at a time, a stream of cells. Only members the guard resolved are opened.
#pragma once

#include <zip.h>

#include <string>
#include <string_view>
#include <vector>

#include "ingest/sheets/sheet_cells.hpp"
#include "ingest/sheets/sheet_xlsx_guard.hpp"

namespace parimonde::ingest {

// The workbook's shared strings: the first member its links resolve to that the guard read
// to its end; none when there is no such member.
std::vector<std::string> xlsx_shared_strings(const XlsxSurvey& survey, const XlsxFolder& folder);

// The sheet's name from its "sheet" element's attributes.
std::string xlsx_sheet_name(std::string_view attributes);

enum class CellStream { done, stopped, failed };

// The non-empty cells of one sheet part, in document order.
CellStream xlsx_cells(zip_t* archive, zip_uint64_t member, const std::vector<std::string>& shared,
                      const CellSink& sink);

}  // namespace parimonde::ingest
