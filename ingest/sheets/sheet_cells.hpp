// The cells a workbook reader hands over, one at a time, and the cell-text rule: numbers in
// the shortest decimal that reads back to the same value, never in exponent form; booleans
// as "true" and "false"; errors by their usual names; text unchanged.
#pragma once

#include <cstdint>
#include <functional>
#include <string>
#include <string_view>

namespace parimonde::ingest {

struct SheetCell {
  std::uint64_t row = 0, column = 0;  // from 0
  std::string text;
  bool measured_text = false;  // text, shared text, date-time or duration: its bytes count
};

// Answers whether to go on.
using CellSink = std::function<bool(SheetCell&&)>;

// 3 for 3.0, 0.1 for 0.1, 1e21 written out in full.
std::string number_text(double value);
// The name of a legacy error code; empty for one not known.
std::string_view error_text(std::uint8_t code);

}  // namespace parimonde::ingest
