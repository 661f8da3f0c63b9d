// Text boxes from a detection model's probability map (the differentiable-binarisation
// way): pixels above a threshold are grouped into 8-connected regions, each region becomes
// the smallest rotated rectangle around it, a rectangle whose mean probability is too low
// is dropped, and the rest are widened by a margin proportional to their area over their
// perimeter, since the model marks only the core of each line. Pure.
#pragma once

#include <array>
#include <cstdint>
#include <optional>
#include <vector>

#include "ingest/pictures/paragraphs.hpp"

namespace parimonde::ingest {

// Corners in this order: top-left, top-right, bottom-right, bottom-left.
using Box = std::array<Point, 4>;

struct BoxSettings {
  float threshold = 0.3f;   // a pixel belongs to text above this probability
  float box_score = 0.6f;   // a rectangle's mean probability must reach this
  float unclip = 1.5f;      // the margin: area × unclip / perimeter on every side
  float min_side = 3.0f;    // shorter sides are noise
  std::size_t most = 1000;  // regions looked at, at most
};

// `probability` holds width × height values row by row. Boxes are in the map's pixels,
// scaled by (scale_x, scale_y) into the picture's and clipped to its width × height.
std::vector<Box> text_boxes(const float* probability, std::uint32_t width, std::uint32_t height,
                            float scale_x, float scale_y, std::uint32_t out_width,
                            std::uint32_t out_height, const BoxSettings& settings = {});

// Boxes in reading order: top to bottom, and left to right among boxes whose tops are
// within 10 pixels of each other.
void reading_order(std::vector<Box>& boxes);

// The smallest-area rectangle around `points` (at least three not on one line), corners
// ordered as in Box, with its two side lengths; none for a degenerate set.
struct Rotated {
  Box corners;
  float width = 0, height = 0;
};
std::optional<Rotated> smallest_rectangle(std::vector<Point> points);

}  // namespace parimonde::ingest
