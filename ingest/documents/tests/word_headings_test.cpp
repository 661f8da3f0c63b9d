/*
 * Checks how a Word paragraph's style name or outline level becomes a heading depth, and how a
 * depth becomes a run of # marks. Each row of the first table is a single tag, read by the XML
 * reader and handed on, so no document is needed.
 */
#include <gtest/gtest.h>

#include <string>

#include "ingest/documents/word_headings.hpp"

namespace parimonde::ingest {
namespace {

// The tag is the whole input, so the first event pulled is the one to judge.
std::optional<std::uint32_t> depth_of(std::string_view tag) {
  XmlPull pull(tag);
  return word_heading_depth(pull.next());
}

TEST(WordHeadings, DepthFromStyleOrOutlineLevel) {
  struct Case {
    std::string_view tag;
    std::optional<std::uint32_t> depth;
  };
  // A title has depth 1 and heading N has depth N + 1. Case, spaces and underscores do not matter,
  // but the digits must run to the end of the name: Heading_3 gives 4 and Heading1Char gives
  // nothing. Outline levels count from 0, so 0 gives 2 and 8 gives 10.
  const Case cases[] = {
      {"<w:pStyle w:val=\"Title\"/>", 1},
      {"<w:pStyle w:val=\"Heading1\"/>", 2},
      {"<w:pStyle w:val=\"heading 2\"/>", 3},
      {"<w:pStyle w:val=\"Heading_3\"/>", 4},
      {"<w:pStyle w:val=\"Heading0\"/>", 1},
      {"<w:pStyle w:val=\"Heading9\"/>", 10},
      {"<w:pStyle w:val=\"Heading1Char\"/>", std::nullopt},
      {"<w:pStyle w:val=\"HeadingX\"/>", std::nullopt},
      {"<w:pStyle w:val=\"Heading\"/>", std::nullopt},
      {"<w:pStyle w:val=\"Heading99999999999\"/>", std::nullopt},
      {"<w:pStyle w:val=\"Normal\"/>", std::nullopt},
      {"<w:pStyle w:val=\"berschrift1\"/>", std::nullopt},
      // Letters outside ASCII are dropped before the comparison.
      {"<w:pStyle w:val=\"\xC3\xA9heading2\"/>", 3},
      {"<w:pStyle w:val=\"\xC3\x9C"
       "berschrift1\"/>",
       std::nullopt},
      {"<w:pStyle w:val=\"Heading\xFF"
       "2\"/>",
       std::nullopt},                              // not UTF-8
      {"<w:pStyle w:val=\"Heading&#50;\"/>", 51},  // unresolved: its digits read "50"
      {"<w:outlineLvl w:val=\"0\"/>", 2},
      {"<w:outlineLvl w:val=\"8\"/>", 10},
      {"<w:outlineLvl w:val=\"+3\"/>", 5},
      {"<w:outlineLvl w:val=\"9\"/>", std::nullopt},
      {"<w:outlineLvl w:val=\"-1\"/>", std::nullopt},
      {"<w:outlineLvl w:val=\"x\"/>", std::nullopt},
      {"<w:outlineLvl>", std::nullopt},
      // A malformed attribute is passed over; the first val decides.
      {"<w:pStyle bad w:val='Heading1' val='Title'/>", 2},
      {"<w:pStyle w:vals='Title'/>", std::nullopt},
      {"<w:rStyle w:val='Heading1'/>", std::nullopt},
      {"<pStyle val='Title'>", 1},
  };
  for (const auto& c : cases) EXPECT_EQ(depth_of(c.tag), c.depth) << c.tag;
}

// Depths can reach 10, but Markdown has only six heading levels, so larger ones get six marks. A
// depth of 0 still gets one.
TEST(WordHeadings, MarksClampToOneToSix) {
  EXPECT_EQ(heading_marks(0), "#");
  EXPECT_EQ(heading_marks(1), "#");
  EXPECT_EQ(heading_marks(3), "###");
  EXPECT_EQ(heading_marks(6), "######");
  EXPECT_EQ(heading_marks(10), "######");
}

}  // namespace
}  // namespace parimonde::ingest
