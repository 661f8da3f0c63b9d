// How long a legacy workbook's formula would be once spelled out, and how many bytes
// building it by joining pieces would copy, read from its parsed tokens without building
// any text.
#pragma once

#include <array>
#include <cstdint>
#include <string_view>
#include <vector>

#include "ingest/sheets/biff_records.hpp"

namespace parimonde::ingest::biff {

// What the formulas of one workbook may refer to.
struct FormulaFacts {
  bool biff8 = true;
  const CodePage* page = nullptr;
  const std::vector<std::int16_t>* xti_first_sheets = nullptr;  // per XTI entry
  const std::vector<std::uint64_t>* sheet_name_lengths = nullptr;
  const std::vector<std::uint64_t>* defined_name_lengths = nullptr;
};

struct FormulaEstimate {
  std::uint64_t text = 128;  // 128 when the tokens cannot be followed to the end
  std::uint64_t copies = 0;
  bool estimable = false;
  bool operator==(const FormulaEstimate&) const = default;
};

// The letters of a column's name (A-Z one, AA-ZZ two, then three), from the 14 low bits.
std::uint64_t column_letters(std::uint16_t column);
// The decimal digits of x.
std::uint64_t decimal_digits(std::uint64_t x);

// `tokens` as the record stores them; `body_length` less 20 is the estimate's floor.
FormulaEstimate estimate_formula(std::string_view tokens, std::uint64_t body_length,
                                 const FormulaFacts& facts);

// Operands a fixed-argument call of each built-in function takes; 255 (or near it) for those
// only called with a variable count.
extern const std::array<std::uint8_t, 485> kFunctionArguments;

}  // namespace parimonde::ingest::biff
