/*
 * Writes numbers through std::to_chars in fixed form and maps legacy error codes to their names.
 */
#include "ingest/sheets/sheet_cells.hpp"

#include <charconv>
#include <cmath>

namespace parimonde::ingest {

std::string number_text(double value) {
  // Negative zero equals 0 as well, so it gives "0" and not "-0".
  if (value == 0) return "0";
  // Holds the longest shortest-form double in fixed notation, which stays under 350 characters.
  char buffer[400];
  const auto r = std::to_chars(buffer, buffer + sizeof buffer, value, std::chars_format::fixed);
  return std::string(buffer, r.ptr);
}

std::string_view error_text(std::uint8_t code) {
  switch (code) {
    case 0x00: return "#NULL!";
    case 0x07: return "#DIV/0!";
    case 0x0F: return "#VALUE!";
    case 0x17: return "#REF!";
    case 0x1D: return "#NAME?";
    case 0x24: return "#NUM!";
    case 0x2A: return "#N/A";
    case 0x2B: return "#DATA!";
    default: return {};
  }
}

}  // namespace parimonde::ingest
