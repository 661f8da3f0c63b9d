// The measuring of an Office Open XML workbook before anything is built from it. The
// guard streams every part the reader would hold (shared strings, workbook lists,
// relationship lists, style sheets) and every sheet part through a capped reader, counting
// what a reader would keep, and answers one sentence refusing the whole workbook or
// nothing. A fault that only keeps it from looking (no ordinary file, no archive, a member
// that cannot be opened, a damaged part) refuses nothing and is left to the reader.
//
// What it measured is kept for the reader, which opens nothing else: the shared-strings
// parts read to their end, and each workbook folder's sheets with the members their
// relationships resolve to.
#pragma once

#include <zip.h>

#include <cstdint>
#include <filesystem>
#include <optional>
#include <string>
#include <vector>

#include "ingest/archive.hpp"

namespace parimonde::ingest {

struct XlsxSheetParts {
  std::string attributes;            // the "sheet" element's bytes after its name
  std::vector<zip_uint64_t> members;  // ascending; each measured
};

struct XlsxFolder {
  std::string folder;  // "xl/" and the like; may be empty
  std::vector<XlsxSheetParts> sheets;
  std::vector<zip_uint64_t> shared_strings;  // members the shared-strings links resolve to
};

struct XlsxSurvey {
  std::optional<std::string> refusal;
  std::optional<Archive> archive;           // open when the guard could look inside
  std::vector<std::string> shared_strings;  // stored names, in directory order
  std::vector<XlsxFolder> folders;
};

// The whole guard; the survey keeps the archive open for the reader.
XlsxSurvey survey_xlsx(const std::filesystem::path& path);
std::optional<std::string> xlsx_refusal(const std::filesystem::path& path);

// The parts a reader holds whole, against their shared budgets.
std::optional<std::string> held_parts_refusal(zip_t* archive);
// The workbook's structure and the unpacked size of its sheets; `folders` receives what
// was resolved.
std::optional<std::string> sheet_parts_refusal(zip_t* archive,
                                               std::vector<XlsxFolder>* folders = nullptr);

}  // namespace parimonde::ingest
