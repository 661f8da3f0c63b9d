// The heading rules of a document read for candidates, and how a list of names renames
// what the headings propose.
#include "apps/desktop/proposing/headings.hpp"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace parimonde::desktop::proposing {
namespace {

using interpret::Proposed;

// The level is the number of leading marks, and seven are accepted. White space must follow them,
// closing marks are dropped, and a text with no title left, such as "# ##", or with a second line
// is no heading.
TEST(Heading, OneLineOfMarksAndATitle) {
  struct Case {
    std::string_view text;
    std::optional<Heading> out;
  };
  const Case cases[] = {
      {"## Pricing ##", Heading{2, "Pricing"}},
      {"  ### Deep  ", Heading{3, "Deep"}},
      {"#\tTab", Heading{1, "Tab"}},
      {"####### Seven", Heading{7, "Seven"}},
      {"#Pricing", std::nullopt},
      {"###", std::nullopt},
      {"# ##", std::nullopt},
      {"# Two\nlines", std::nullopt},
      {"Pricing", std::nullopt},
      {"", std::nullopt},
  };
  for (const auto& c : cases) EXPECT_EQ(heading(c.text), c.out) << c.text;
}

// The result is an index into the list. For "Halworth Ltd offer", "Halworth" matches one word and
// "Halworth Ltd" two, so the longer name wins; the second case swaps the list to show that
// position does not decide this.
TEST(Aligned, TheListedNameWithTheMostWordsInOrderWins) {
  struct Case {
    std::vector<std::string> listed;
    std::string_view title;
    std::optional<std::size_t> out;
  };
  const Case cases[] = {
      {{"Halworth", "Halworth Ltd"}, "Halworth Ltd offer", 1},
      {{"Halworth Ltd", "Halworth"}, "Halworth Ltd offer", 0},
      {{"Halworth Ltd", "Ltd Halworth"}, "Halworth Ltd", 0},  // word order counts
      {{"Halworth", "HALWORTH"}, "halworth", 1},              // a tie: the later one
      {{"Marchbank"}, "Halworth", std::nullopt},
      {{"--"}, "Halworth --", std::nullopt},  // a name without words matches nothing
  };
  for (const auto& c : cases) EXPECT_EQ(aligned(c.listed, c.title), c.out) << c.title;
}

struct Rules {
  std::string_view name;
  std::string_view text;
  // A single file needs two subheadings and a folder's document only one, which is why the same
  // Halworth text fails in one case and gives a record in the next.
  bool from_folder;
  // Names are matched to headings whatever their case. The record takes the listed spelling while
  // its content keeps the heading as written, and a listed name without a heading comes last with
  // no passages.
  std::vector<std::string> listed;
  // Either the records or the advice given in their place.
  std::expected<std::vector<Proposed>, std::string_view> out;
};

TEST(DocumentRecords, HeadingRulesAndTheirAdvice) {
  // Headings count as blocks: the title is B001, the opening word B002, Halworth's section B003
  // and B004, and Bexmoor's B005 and B006.
  const std::string shops =
      "# Shops\n\nAn opening word.\n\n## Halworth\n\nOpen late.\n\n## Bexmoor\n\nShut Sundays.";
  // In the merging case "## alder " is B006 and its text B007. Both join the first Alder record,
  // which keeps its place and spelling, so its ids skip Birch's B004 and B005. The contents are
  // joined by an empty line.
  const Rules cases[] = {
      {"no heading", "Plain words only.", false, {}, std::unexpected(kNoTitle)},
      {"one subheading of a single file",
       "# Shops\n\n## Halworth\n\nOpen late.",
       false,
       {},
       std::unexpected(kTwoSubheadings)},
      {"one subheading of a folder's document",
       "# Shops\n\n## Halworth\n\nOpen late.",
       true,
       {},
       std::vector<Proposed>{{"Halworth", {"B002", "B003"}, "## Halworth\n\nOpen late.", {}}}},
      {"no subheading in a folder",
       "# Shops\n\n### Deep\n\nText.",
       true,
       {},
       std::unexpected(kNoSubheading)},
      {"no subheading in a single file",
       "# Shops\n\nText.",
       false,
       {},
       std::unexpected(kTwoSubheadings)},
      {"text before the first subheading goes to nobody",
       shops,
       false,
       {},
       std::vector<Proposed>{{"Halworth", {"B003", "B004"}, "## Halworth\n\nOpen late.", {}},
                             {"Bexmoor", {"B005", "B006"}, "## Bexmoor\n\nShut Sundays.", {}}}},
      {"a level-2 title with level-3 children; a later level-2 heading ends it",
       "## Offer\n\n### One\n\nA.\n\n### Two\n\nB.\n\n## Later\n\n### Three\n\nC.",
       false,
       {},
       std::vector<Proposed>{{"One", {"B002", "B003"}, "### One\n\nA.", {}},
                             {"Two", {"B004", "B005"}, "### Two\n\nB.", {}}}},
      {"two sections of one title are merged",
       "# T\n\n## Alder\n\nx\n\n## Birch\n\ny\n\n## alder \n\nz",
       false,
       {},
       std::vector<Proposed>{
           {"Alder", {"B002", "B003", "B006", "B007"}, "## Alder\n\nx\n\n## alder\n\nz", {}},
           {"Birch", {"B004", "B005"}, "## Birch\n\ny", {}}}},
      {"a list renames headings and adds what no heading carries",
       shops,
       false,
       {"halworth", "Marchbank"},
       std::vector<Proposed>{{"halworth", {"B003", "B004"}, "## Halworth\n\nOpen late.", {}},
                             {"Bexmoor", {"B005", "B006"}, "## Bexmoor\n\nShut Sundays.", {}},
                             {"Marchbank", {}, "", {}}}},
  };
  for (const auto& c : cases)
    EXPECT_EQ(document_records(interpret::blocks(c.text), c.from_folder, c.listed), c.out)
        << c.name;
}

}  // namespace
}  // namespace parimonde::desktop::proposing
