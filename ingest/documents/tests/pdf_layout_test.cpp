#include <gtest/gtest.h>

#include "ingest/documents/pdf_layout.hpp"

namespace parimonde::ingest {
namespace {

// Drives a layout over one 792-point-high page; `top` is measured from the top edge.
struct Page {
  PdfLayout layout;
  Page() { layout.begin_page(1, 0, 0, 612, 792); }
  void put(double x, double top, std::string_view text, double size = 10, double width = 0.5) {
    layout.character({1, 0, 0, 1, x, 792 - top}, width, 0, size, text);
  }
  void word() { layout.begin_word(); }
  std::vector<PdfLine> end() {
    layout.end_page(1);
    return layout.take_pages().at(0);
  }
};

std::vector<std::string> texts(const std::vector<PdfLine>& lines) {
  std::vector<std::string> out;
  for (const auto& l : lines) out.push_back(l.text);
  return out;
}

TEST(PdfLayout, WordGapsBecomeOneSpaceOnlyWhenWiderThanATenthOfTheSize) {
  struct Case {
    double gap;  // between the end of "a" and the start of "b", in points (size 10)
    std::string line;
  };
  for (const Case& c : {Case{1.5, "a b"}, Case{1.0, "ab"}, Case{0.2, "ab"}}) {
    Page p;
    p.put(100, 100, "a");  // ends at 105
    p.word();
    p.put(105 + c.gap, 100, "b");
    EXPECT_EQ(texts(p.end()), std::vector<std::string>{c.line}) << c.gap;
  }
}

TEST(PdfLayout, ASpaceSentByTheExtractorIsNotDoubled) {
  Page p;
  p.put(100, 100, "a");
  p.put(105, 100, " ");
  p.word();
  p.put(120, 100, "b");
  const auto lines = p.end();
  ASSERT_EQ(lines.size(), 1u);
  EXPECT_EQ(lines[0].text, "a b");
  EXPECT_EQ(lines[0].chars, 3u);  // the sent space counts, an inserted one would not
}

TEST(PdfLayout, LinesBreakOnBaselinesAndLineEndsButKeepSuperscripts) {
  Page p;
  p.put(100, 100, "x");
  p.word();
  p.put(106, 97, "2", 6);  // a superscript to the right, slightly above
  p.word();
  p.put(100, 116, "n");  // the next baseline at the left margin
  p.word();
  p.put(107, 116.2, "m");  // a small move down to the right: same line
  p.layout.end_line();
  p.put(112, 116, "z");  // the extractor ended the line
  EXPECT_EQ(texts(p.end()), (std::vector<std::string>{"x 2", "n m", "z"}));
}

TEST(PdfLayout, MovingLeftStartsALineOnlyWithAVerticalMoveOfHalfASize) {
  Page p;
  p.put(100, 100, "a");
  p.word();
  p.put(90, 103, "b");  // left and 3 points down (< 5): overprinted, same line
  p.word();
  p.put(80, 107, "c");  // left and 4 more... 4 < 5, still the same line
  p.word();
  p.put(70, 113, "d");  // left and 6 down (> 5): new line
  EXPECT_EQ(texts(p.end()), (std::vector<std::string>{"abc", "d"}));
}

TEST(PdfLayout, SizesCountCodePointsAndTheMatrixScale) {
  Page p;
  p.layout.character({2, 0, 0, 2, 100, 692}, 0.5, 0, 10, "ﬁx");  // two code points at 20
  p.layout.character({1, 0, 0, 1, 121, 692}, 0.5, 0, 10, "");    // no text: one at 10
  const auto lines = p.end();
  ASSERT_EQ(lines.size(), 1u);
  EXPECT_EQ(lines[0].chars, 3u);
  EXPECT_DOUBLE_EQ(lines[0].size_sum, 50);
  EXPECT_DOUBLE_EQ(lines[0].mean_size(), 50.0 / 3);
}

TEST(PdfLayout, BlankLinesAndEmptyPagesKeepPagePositions) {
  PdfLayout layout;
  layout.begin_page(1, 0, 0, 612, 792);
  layout.character({}, 0.5, 0, 10, " ");
  layout.character({}, 0.5, 0, 10, " ");
  layout.end_page(1);
  layout.begin_page(2, 0, 0, 612, 792);
  layout.character({1, 0, 0, 1, 10, 700}, 0.5, 0, 10, "k");
  layout.end_page(2);
  layout.begin_page(3, 0, 0, 612, 792);
  layout.character({1, 0, 0, 1, 10, 700}, 0.5, 0, 10, "dropped");
  layout.begin_page(3, 0, 0, 612, 792);  // a page begun again drops what it had
  layout.end_page(3);
  const auto pages = layout.take_pages();
  ASSERT_EQ(pages.size(), 3u);
  EXPECT_TRUE(pages[0].empty());
  EXPECT_EQ(texts(pages[1]), std::vector<std::string>{"k"});
  EXPECT_TRUE(pages[2].empty());
}

}  // namespace
}  // namespace parimonde::ingest
