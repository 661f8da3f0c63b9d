/*
 * Turns each line's polygon into an upright box and judges paragraph ends from the boxes alone.
 * One shared tilt is found first, because the boxes are measured in the frame it defines; line
 * height, right edge, margin and usual gap then come from sorted box values. When the layout looks
 * unlike a single column of mostly full lines, the answer is all false.
 */
#include "ingest/pictures/paragraphs.hpp"

#include <algorithm>
#include <bit>
#include <cmath>
#include <cstdint>

namespace parimonde::ingest {
namespace {

// IEEE total order: -NaN < -inf < ... < -0 < +0 < ... < +inf < +NaN.
std::int32_t total_key(float v) {
  const auto bits = std::bit_cast<std::int32_t>(v);
  // Flipping the low 31 bits of a negative reverses the order of negatives: -2.0f becomes
  // 0xBFFFFFFF, below -1.0f at 0xC07FFFFF.
  return bits < 0 ? bits ^ 0x7FFFFFFF : bits;
}

void sort_total(std::vector<float>& values) { std::ranges::sort(values, {}, total_key); }

float mean(float a, float b) { return (a + b) / 2.0f; }

Laid lay(const Polygon& p, float c, float s) {
  std::vector<float> u, v;
  u.reserve(p.size());
  v.reserve(p.size());
  for (const auto& pt : p) {
    u.push_back(pt.x * c + pt.y * s);
    v.push_back(pt.y * c - pt.x * s);
  }
  sort_total(u);
  sort_total(v);
  const std::size_t n = p.size();
  // Averages the two outermost values on each side: v of 0, 2, 20, 22 gives top 1 and bottom 21.
  // paragraph_ends has already turned away polygons under four points.
  return {mean(v[0], v[1]), mean(v[n - 1], v[n - 2]), mean(u[0], u[1]), mean(u[n - 1], u[n - 2])};
}

float tilt_of(const std::vector<Polygon>& lines) {
  std::vector<float> angles;
  for (const auto& p : lines) {
    const std::size_t m = p.size();
    for (std::size_t k = 1; k <= m; ++k) {
      float dx = p[k % m].x - p[k - 1].x;
      float dy = p[k % m].y - p[k - 1].y;
      if (!(std::abs(dx) > std::abs(dy))) continue;
      // Top and bottom edges run opposite ways round the polygon; turning (-100, -2) into (100, 2)
      // makes their angles agree.
      if (dx < 0) {
        dx = -dx;
        dy = -dy;
      }
      angles.push_back(std::atan2(dy, dx));
    }
  }
  return middle(angles).value_or(0.0f);
}

}  // namespace

std::optional<float> middle(std::vector<float>& values) {
  if (values.empty()) return std::nullopt;
  sort_total(values);
  return values[values.size() / 2];
}

std::vector<bool> paragraph_ends(const std::vector<Polygon>& lines) {
  const std::size_t n = lines.size();
  if (n <= 1) return {};
  std::vector<bool> none(n - 1, false);
  if (n == 2) return none;
  for (const auto& p : lines)
    if (p.size() < 4) return none;

  const float tilt = tilt_of(lines);
  const float c = std::cos(tilt), s = std::sin(tilt);
  std::vector<Laid> laid;
  laid.reserve(n);
  for (const auto& p : lines) laid.push_back(lay(p, c, s));

  std::vector<float> heights, rights, lefts, gaps;
  for (const auto& l : laid) {
    heights.push_back(l.bottom - l.top);
    rights.push_back(l.right);
    lefts.push_back(l.left);
  }
  const float line_height = *middle(heights);
  if (!(line_height > 0.0f)) return none;
  for (std::size_t i = 0; i + 1 < n; ++i)
    if (laid[i].top - laid[i + 1].top > 0.5f * line_height) return none;

  sort_total(rights);
  const std::size_t half = n / 2;
  // About the upper quartile, so short lines don't pull the edge in: n = 8 takes index 6.
  const float full_right = rights[half + (n - half) / 2];
  const float left_margin = *middle(lefts);
  const float measure = full_right - left_margin;
  if (measure <= 0.0f) return none;

  std::vector<bool> is_short(n);
  std::size_t shorts = 0;
  for (std::size_t i = 0; i < n; ++i) {
    is_short[i] = full_right - laid[i].right > 0.25f * measure;
    shorts += is_short[i];
  }
  if (2 * shorts >= n) return none;

  for (std::size_t i = 0; i + 1 < n; ++i) gaps.push_back(laid[i + 1].top - laid[i].bottom);
  // middle() sorts in place, and the loop below needs the gaps in line order.
  std::vector<float> sorted_gaps = gaps;
  const float usual_gap = middle(sorted_gaps).value_or(0.0f);

  std::vector<bool> ends(n - 1);
  for (std::size_t i = 0; i + 1 < n; ++i)
    ends[i] = is_short[i] && gaps[i] - usual_gap > 0.1f * line_height;
  return ends;
}

}  // namespace parimonde::ingest
