// Grouping recognised lines into paragraphs from their polygons alone. The lines are
// de-skewed by the median tilt of their long edges; a paragraph ends after a line that
// stops well short of the full-line right edge and is followed by a wider gap than usual.
// Columns, scattered labels, lists and ragged text get no breaks at all. All arithmetic is
// in 32-bit floats. Pure.
#pragma once

#include <optional>
#include <vector>

namespace parimonde::ingest {

struct Point {
  float x = 0, y = 0;
  bool operator==(const Point&) const = default;
};
using Polygon = std::vector<Point>;

// One line's extent in the de-skewed frame: across it (top, bottom) and along it (left,
// right).
struct Laid {
  float top = 0, bottom = 0, left = 0, right = 0;
};

// Sorts `values` ascending in IEEE total order and answers the element at index n / 2 (the
// upper middle for an even count); none for an empty list.
std::optional<float> middle(std::vector<float>& values);

// One entry fewer than there are lines; entry i is true when a paragraph ends after line i.
std::vector<bool> paragraph_ends(const std::vector<Polygon>& lines);

}  // namespace parimonde::ingest
