/*
 * Checks the cutting of text into blocks against a table of inputs, and the numbering of blocks on
 * a long text. cut() reduces the blocks to text and line range, so the table leaves out the ids,
 * which the second test covers.
 */
#include <gtest/gtest.h>

#include <string>

#include "interpret/blocks.hpp"

namespace parimonde::interpret {
namespace {

struct Expected {
  std::string text;
  std::uint64_t line_start, line_end;
};

std::vector<Expected> cut(std::string_view text) {
  std::vector<Expected> out;
  for (const Block& b : blocks(text)) out.push_back({b.text, b.line_start, b.line_end});
  return out;
}

// Comparing vectors of Expected in EXPECT_EQ needs this operator, and GoogleTest finds PrintTo by
// its argument's type to show a mismatch readably.
bool operator==(const Expected& a, const Expected& b) {
  return a.text == b.text && a.line_start == b.line_start && a.line_end == b.line_end;
}
void PrintTo(const Expected& e, std::ostream* os) {
  *os << "{\"" << e.text << "\" " << e.line_start << "-" << e.line_end << "}";
}

TEST(Blocks, CasesOfTheRule) {
  struct Case {
    std::string_view name, text;
    std::vector<Expected> out;
  };
  const Case cases[] = {
      {"empty", "", {}},
      {"white space only", "  \n \n\n  ", {}},
      {"two paragraphs", "One\n\nTwo", {{"One", 1, 1}, {"Two", 3, 3}}},
      {"leading line feeds", "\n\n\nAlpha\nBeta", {{"Alpha\nBeta", 4, 5}}},
      {"heading then body",
       "# Title\nbody one\nbody two",
       {{"# Title", 1, 1}, {"body one\nbody two", 2, 3}}},
      {"space-only line is skipped", "## Head\n   \nbody", {{"## Head", 1, 1}, {"body", 3, 3}}},
      {"two headings then body",
       "# A\n## B\nbody",
       {{"# A", 1, 1}, {"## B", 2, 2}, {"body", 3, 3}}},
      {"lone heading", "# Alone", {{"# Alone", 1, 1}}},
      {"heading followed by white space only", "# Alone\n   ", {{"# Alone", 1, 1}}},
      {"heading on the second line stays inside",
       "intro\n# Not split",
       {{"intro\n# Not split", 1, 2}}},
      {"mark then a letter is no heading", "#tag\nbody", {{"#tag\nbody", 1, 2}}},
      {"seven marks is no heading", "####### x\nbody", {{"####### x\nbody", 1, 2}}},
      {"lone mark is a heading", "#\nbody", {{"#", 1, 1}, {"body", 2, 2}}},
      {"heading with trailing spaces and CR", "### H  \r\nbody", {{"### H", 1, 1}, {"body", 2, 2}}},
      {"inner spaces kept, ends trimmed", "  a  b \n  c  ", {{"a  b \n  c", 1, 2}}},
      {"CR LF CR LF separates nothing", "One\r\n\r\nTwo", {{"One\r\n\r\nTwo", 1, 3}}},
      {"heading body with tab", "#\tTabbed\n\n  \nafter", {{"#\tTabbed", 1, 1}, {"after", 4, 4}}},
  };
  for (const auto& c : cases) EXPECT_EQ(cut(c.text), c.out) << c.name;
}

TEST(Blocks, IdsCountOnPastTheThousandth) {
  std::string text;
  for (int i = 0; i < 1000; ++i) text += "p\n\n";
  const auto out = blocks(text);
  ASSERT_EQ(out.size(), 1000u);
  EXPECT_EQ(out[0].id, "B001");
  EXPECT_EQ(out[998].id, "B999");
  EXPECT_EQ(out[999].id, "B1000");
  EXPECT_EQ(out[999].line_start, 1999u);
}

}  // namespace
}  // namespace parimonde::interpret
