// One CSV line: the formula guard on a cell's start and on its later segments, and the
// quoting; and what counts as a plain number.
#include "export/csv.hpp"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace parimonde::exporting {
namespace {

// Writes a row of one cell and takes off the line end, so that the table below can state the
// cell's text alone. Just one character is removed; a newline inside the cell, as in "two\nlines",
// stays.
std::string one(const std::string& cell) {
  std::string line = csv_row(std::vector<std::string>{cell});
  EXPECT_TRUE(line.ends_with('\n'));
  line.pop_back();
  return line;
}

TEST(CsvRow, GuardsFormulasAndQuotesOnlyWhereNeeded) {
  struct Case {
    std::string cell, written;
  };
  // Many cases come in near pairs that mark a border: "-5" passes but "-5-3" is guarded, "- buy
  // milk." passes but "- buy milk!" is guarded. The apostrophe goes at the start of the whole
  // cell, inside the quotes, even when a later segment such as "@b" in "a;@b" calls for it.
  for (const Case& c : std::initializer_list<Case>{
           {"=SUM(A1:A2)", "'=SUM(A1:A2)"},
           {"a,b", "\"a,b\""},
           {"-5", "-5"},
           {"-5-3", "'-5-3"},
           {"note; =cmd", "\"'note; =cmd\""},
           {"x\t+5", "\"x\t+5\""},
           {"x\t--5", "\"'x\t--5\""},
           {"-12 500", "-12 500"},
           {"- 12 500", "'- 12 500"},
           {"- buy milk.", "- buy milk."},
           {"\uff1d1", "'\uff1d1"},
           {"\uff0b1", "'\uff0b1"},
           {"@x", "'@x"},
           {"  =1", "'  =1"},
           {"\tx", "\"'\tx\""},
           {"\rx", "\"'\rx\""},
           {"-", "'-"},
           {"-abc", "'-abc"},
           {"+1+2", "'+1+2"},
           {"-12.5.1", "-12.5.1"},
           {"-$12", "-$12"},
           {"+1,234.50", "\"+1,234.50\""},
           {"- Grand café, isn't it?", "\"- Grand café, isn't it?\""},
           {"- buy milk!", "'- buy milk!"},
           {"a; -5 apples", "\"a; -5 apples\""},
           {"a; -5 apples!", "\"'a; -5 apples!\""},
           {"a;@b", "\"'a;@b\""},
           {"a; b", "\"a; b\""},
           {"say \"hi\"", "\"say \"\"hi\"\"\""},
           {"two\nlines", "\"two\nlines\""},
           {"  padded  ", "  padded  "},
           {"   ", "   "},
           {"", ""},
       }) {
    EXPECT_EQ(one(c.cell), c.written) << c.cell;
  }
  // The guard is applied cell by cell, and an empty cell leaves nothing between its commas. A row
  // without cells is still a line.
  EXPECT_EQ(csv_row(std::vector<std::string>{"a", "", "=b"}), "a,,'=b\n");
  EXPECT_EQ(csv_row(std::vector<std::string>{}), "\n");
}

TEST(PlainNumber, ASignACurrencyAndDigitsWithOneStop) {
  struct Case {
    std::string_view text;
    bool plain;
  };
  // Commas may stand anywhere among the digits before the stop, not just in threes, so "1,2.3" and
  // "12," pass, but "1.2,3" has one after the stop. The sign comes before the currency: "-$12"
  // passes, "$-5" does not.
  for (const Case& c : std::initializer_list<Case>{
           {"12", true},     {"-$12", true},  {"+1,234.50", true}, {"£5", true},
           {"-€0.05", true}, {"1,2.3", true}, {"12,", true},       {"1.2,3", false},
           {"1..2", false},  {".5", false},   {"", false},         {"-", false},
           {"$", false},     {"--5", false},  {"$-5", false},      {"12 500", false},
           {"1e5", false},   {"¥1", true},    {"＋1", false},
       }) {
    EXPECT_EQ(plain_number(c.text), c.plain) << c.text;
  }
}

}  // namespace
}  // namespace parimonde::exporting
