// The measuring of an OpenDocument spreadsheet before anything is built from it: one
// streamed pass over its "content.xml" that works out how many tables there are, how many
// cells each one's occupied area spans once repeated rows and columns are multiplied out,
// and how much text its cells, table names, styles and named expressions come to. Answers
// one sentence refusing the whole workbook, or nothing. A count that cannot be read as a
// number refuses rather than being guessed; a fault that only keeps it from looking (no
// ordinary file, no archive, no content part) refuses nothing and is left to the reader.
#pragma once

#include <zip.h>

#include <cstdint>
#include <filesystem>
#include <optional>
#include <string>
#include <string_view>

#include "ingest/archive.hpp"

namespace parimonde::ingest {

struct OdsSurvey {
  std::optional<std::string> refusal;
  std::optional<Archive> archive;       // open when the content was walked and passed
  std::optional<zip_uint64_t> content;  // the member walked
};

OdsSurvey survey_ods(const std::filesystem::path& path);
std::optional<std::string> ods_refusal(const std::filesystem::path& path);

// What one "table:table-cell" or "table:covered-table-cell" start tag costs.
struct OdsCell {
  std::uint64_t column = 0;  // the position given
  std::uint64_t repeat = 1;
  std::uint64_t text_bytes = 0;
  bool occupied = false;      // a value, a string type or a formula
  bool text_in_body = false;  // a string whose text lies in the child elements
  bool operator==(const OdsCell&) const = default;
};

// Nothing when the column repeat is not a plain decimal number.
std::optional<OdsCell> ods_cell(std::string_view attributes, std::uint64_t column);

}  // namespace parimonde::ingest
