// A CSV reader over text in memory: "," between fields, the double quotation mark around a
// field with a doubled one inside standing for one, no other escape and no comments; a
// record ends at CR, LF or CR LF; an empty line is no record; records may have any number
// of fields; nothing is trimmed. Text after a closing quotation mark, and a quotation mark
// inside an unquoted field, are kept as they stand. Its one fault is a quoted field that
// never closes (which would otherwise swallow the rest of the file). Holds a view of the
// text, which must outlive it; not copyable.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "apps/desktop/importing/error.hpp"

namespace parimonde::desktop::importing {

struct CsvRecord {
  std::vector<std::string> fields;
  std::uint64_t start = 0;  // where reading this record began (before empty lines it skipped)
  std::uint64_t end = 0;    // where it stopped (after the record's line break)
};

class CsvReader {
 public:
  explicit CsvReader(std::string_view text) : text_(text) {}
  CsvReader(const CsvReader&) = delete;
  CsvReader& operator=(const CsvReader&) = delete;

  // The next record; none at the end of the text. The fault reads "The quoted field that
  // begins on line {} is never closed."
  Result<std::optional<CsvRecord>> next();

 private:
  std::string_view text_;
  std::size_t at_ = 0;
};

// Where each field's text lies in one record's text: cut at every comma outside quotation
// marks (each quotation mark flips inside and outside), quotation marks and spaces
// included; an empty text is the one piece (0, 0).
std::vector<std::pair<std::uint64_t, std::uint64_t>> field_pieces(std::string_view raw);

}  // namespace parimonde::desktop::importing
