// Reading a spreadsheet (XLSX, XLSM, ODS or legacy XLS) into the text of its sheets' rows,
// one Sheet per sheet laid out, and a sentence for whatever was left out. Every workbook is
// measured by its guard before any of it is read, and every sheet again against the
// workbook's budgets of 2,000,000 laid-out cells and 64 MiB of cell data before it is laid
// out. Never fails: each problem becomes a sentence in the answer.
#pragma once

#include <filesystem>
#include <optional>
#include <string>

#include "ingest/opened.hpp"

namespace parimonde::ingest {

Opened from_sheet(const std::filesystem::path& path);

}  // namespace parimonde::ingest
