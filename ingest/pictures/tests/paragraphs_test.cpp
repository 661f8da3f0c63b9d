#include <gtest/gtest.h>

#include <cmath>
#include <limits>

#include "ingest/pictures/paragraphs.hpp"

namespace parimonde::ingest {
namespace {

// A line's rectangle from its left edge, top, width and height, turned by `angle` radians
// about the origin.
Polygon line(float left, float top, float width, float height = 20, float angle = 0) {
  const float c = std::cos(angle), s = std::sin(angle);
  Polygon p;
  for (auto [x, y] : {std::pair{left, top},
                      {left + width, top},
                      {left + width, top + height},
                      {left, top + height}})
    p.push_back({x * c - y * s, x * s + y * c});
  return p;
}

// Full lines 500 wide, a short last line of each paragraph, 10 between lines and 40 between
// paragraphs: breaks after lines 2 and 5.
std::vector<Polygon> two_paragraphs(float angle = 0) {
  std::vector<Polygon> lines;
  float top = 0;
  const float widths[] = {500, 500, 200, 500, 490, 150, 500};
  for (int i = 0; i < 7; ++i) {
    lines.push_back(line(0, top, widths[i], 20, angle));
    top += 20 + (i == 2 || i == 5 ? 40 : 10);
  }
  return lines;
}

TEST(Middle, UpperMiddleInTotalOrder) {
  std::vector<float> none;
  EXPECT_EQ(middle(none), std::nullopt);
  std::vector<float> odd = {3, 1, 2};
  EXPECT_EQ(middle(odd), 2.0f);
  EXPECT_EQ(odd, (std::vector<float>{1, 2, 3}));  // sorted in place
  std::vector<float> even = {4, 1, 3, 2};
  EXPECT_EQ(middle(even), 3.0f);
  const float nan = std::numeric_limits<float>::quiet_NaN();
  std::vector<float> with_nan = {nan, 1, 2};  // a positive NaN sorts last
  EXPECT_EQ(middle(with_nan), 2.0f);
  std::vector<float> zeros = {0.0f, -0.0f};
  EXPECT_FALSE(std::signbit(*middle(zeros)));  // -0 before +0
}

TEST(ParagraphEnds, BreaksAfterShortLinesBeforeWideGaps) {
  const std::vector<bool> expected = {false, false, true, false, false, true};
  EXPECT_EQ(paragraph_ends(two_paragraphs()), expected);
  EXPECT_EQ(paragraph_ends(two_paragraphs(0.05f)), expected);  // a slightly turned page
}

TEST(ParagraphEnds, NoBreaks) {
  EXPECT_EQ(paragraph_ends({}), std::vector<bool>{});
  EXPECT_EQ(paragraph_ends({line(0, 0, 10)}), std::vector<bool>{});
  EXPECT_EQ(paragraph_ends({line(0, 0, 500), line(0, 60, 100)}), std::vector<bool>{false});

  const std::vector<bool> six_false(6, false);
  auto three_points = two_paragraphs();
  three_points[4] = {{0, 0}, {10, 0}, {10, 10}};
  EXPECT_EQ(paragraph_ends(three_points), six_false);

  // A later line starting well above the one before it: columns, so no breaks.
  auto columns = two_paragraphs();
  columns[4] = line(600, 0, 500);
  EXPECT_EQ(paragraph_ends(columns), six_false);

  // Half the lines short: a list.
  std::vector<Polygon> list;
  for (int i = 0; i < 6; ++i) list.push_back(line(0, i * 30.0f, i % 2 ? 500 : 100));
  EXPECT_EQ(paragraph_ends(list), std::vector<bool>(5, false));

  // Lines of no height.
  std::vector<Polygon> flat;
  for (int i = 0; i < 4; ++i) flat.push_back(line(0, i * 30.0f, 500, 0));
  EXPECT_EQ(paragraph_ends(flat), std::vector<bool>(3, false));
}

}  // namespace
}  // namespace parimonde::ingest
