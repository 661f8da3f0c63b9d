#include <gtest/gtest.h>

#include <cmath>

#include "ingest/pictures/text_boxes.hpp"

namespace parimonde::ingest {
namespace {

TEST(TextBoxes, SmallestRectangleOfATurnedRectangle) {
  // The corners and some inner points of a 40 × 10 rectangle turned by 30 degrees.
  const float a = 0.5235988f, c = std::cos(a), s = std::sin(a);
  std::vector<Point> points;
  for (float u = 0; u <= 40; u += 5)
    for (float v = 0; v <= 10; v += 5) points.push_back({100 + u * c - v * s, 50 + u * s + v * c});
  const auto r = smallest_rectangle(points);
  ASSERT_TRUE(r.has_value());
  EXPECT_NEAR(std::max(r->width, r->height), 40, 0.01);
  EXPECT_NEAR(std::min(r->width, r->height), 10, 0.01);
  EXPECT_FALSE(smallest_rectangle({{0, 0}, {1, 1}, {2, 2}}).has_value());  // one line
  EXPECT_FALSE(smallest_rectangle({{0, 0}, {0, 0}}).has_value());
}

TEST(TextBoxes, BlobsBecomeWidenedBoxesInReadingOrder) {
  const std::uint32_t w = 200, h = 100;
  std::vector<float> map(w * h, 0.0f);
  const auto fill = [&](std::uint32_t x0, std::uint32_t y0, std::uint32_t x1, std::uint32_t y1,
                        float p) {
    for (std::uint32_t y = y0; y <= y1; ++y)
      for (std::uint32_t x = x0; x <= x1; ++x) map[y * w + x] = p;
  };
  fill(20, 60, 120, 70, 0.9f);   // lower line
  fill(30, 20, 170, 30, 0.9f);   // upper line
  fill(150, 80, 190, 90, 0.4f);  // above the threshold, but too faint on average
  fill(5, 5, 6, 6, 0.9f);        // a speck

  const auto boxes = text_boxes(map.data(), w, h, 2.0f, 2.0f, 400, 200);
  ASSERT_EQ(boxes.size(), 2u);
  // Widened by 140 × 10 × 1.5 / 300 = 7 map pixels on every side of the upper line,
  // then doubled into the picture's pixels.
  EXPECT_NEAR(boxes[0][0].x, 2 * (30 - 7), 2);
  EXPECT_NEAR(boxes[0][0].y, 2 * (20 - 7), 2);
  EXPECT_NEAR(boxes[0][2].x, 2 * (170 + 7), 2);
  EXPECT_NEAR(boxes[0][2].y, 2 * (30 + 7), 2);
  EXPECT_LT(boxes[0][0].y, boxes[1][0].y);
}

TEST(TextBoxes, ReadingOrderWithinALine) {
  const auto at = [](float x, float y) {
    return Box{{{x, y}, {x + 10, y}, {x + 10, y + 5}, {x, y + 5}}};
  };
  std::vector<Box> boxes = {at(50, 102), at(0, 200), at(10, 105), at(0, 100)};
  reading_order(boxes);
  ASSERT_EQ(boxes.size(), 4u);
  EXPECT_EQ(boxes[0][0].x, 0);
  EXPECT_EQ(boxes[1][0].x, 10);
  EXPECT_EQ(boxes[2][0].x, 50);
  EXPECT_EQ(boxes[3][0].y, 200);
}

}  // namespace
}  // namespace parimonde::ingest
