/*
 * Turns a probability map into text rectangles in picture pixels. Within text_boxes, regions
 * flood-fills the map and hands on row-end points, smallest_rectangle fits a rotated rectangle
 * around their hull, box_score averages the map inside it, and the rectangles that pass are
 * widened, scaled and clipped. Geometry stays in map pixels until the corners are scaled, so
 * min_side is measured in map pixels. Boxes come out in the order their regions were found;
 * reading_order is a separate step that text_boxes does not call.
 */
#include "ingest/pictures/text_boxes.hpp"

#include <algorithm>
#include <cmath>
#include <limits>

namespace parimonde::ingest {
namespace {

// Twice the signed area of the triangle o, a, b: zero when they lie on one line, positive when the
// turn is clockwise on screen, where y grows downwards.
float cross(Point o, Point a, Point b) {
  return (a.x - o.x) * (b.y - o.y) - (a.y - o.y) * (b.x - o.x);
}

// Andrew's monotone chain; counter-clockwise in a y-up frame, without repeated points.
std::vector<Point> hull(std::vector<Point> p) {
  std::ranges::sort(p, [](Point a, Point b) { return a.x < b.x || (a.x == b.x && a.y < b.y); });
  // Sorting has put equal points side by side, which std::unique needs. Fewer than three distinct
  // points are returned as they are, and smallest_rectangle turns them down.
  p.erase(std::unique(p.begin(), p.end()), p.end());
  if (p.size() < 3) return p;
  std::vector<Point> h(2 * p.size());
  std::size_t k = 0;
  for (std::size_t i = 0; i < p.size(); ++i) {
    while (k >= 2 && cross(h[k - 2], h[k - 1], p[i]) <= 0) --k;
    h[k++] = p[i];
  }
  // The way back starts at the last point, already on the chain. The bound `lower` keeps this loop
  // from popping anything of the first chain, that point included.
  for (std::size_t i = p.size() - 1, lower = k + 1; i > 0; --i) {
    while (k >= lower && cross(h[k - 2], h[k - 1], p[i - 1]) <= 0) --k;
    h[k++] = p[i - 1];
  }
  // The walk ends on the point it began with, so the last entry is a repeat. For (0,0), (1,1),
  // (2,2) k ends at 3 and two points remain, too few for a rectangle.
  h.resize(k - 1);
  return h;
}

// Top-left, top-right, bottom-right, bottom-left: the two leftmost corners ordered by y,
// then the two rightmost.
Box ordered(std::array<Point, 4> c) {
  std::ranges::sort(c, [](Point a, Point b) { return a.x < b.x; });
  const auto [tl, bl] = c[1].y > c[0].y ? std::pair{c[0], c[1]} : std::pair{c[1], c[0]};
  const auto [tr, br] = c[3].y > c[2].y ? std::pair{c[2], c[3]} : std::pair{c[3], c[2]};
  return {tl, tr, br, bl};
}

// Mean probability over the pixels inside the convex box.
float box_score(const float* prob, std::uint32_t width, std::uint32_t height, const Box& box) {
  float lo_x = box[0].x, hi_x = box[0].x, lo_y = box[0].y, hi_y = box[0].y;
  for (const auto& p : box) {
    lo_x = std::min(lo_x, p.x);
    hi_x = std::max(hi_x, p.x);
    lo_y = std::min(lo_y, p.y);
    hi_y = std::max(hi_y, p.y);
  }
  // Needs n of at least 1, since n - 1 is unsigned; text_boxes returns early for an empty map.
  const auto clip = [](float v, std::uint32_t n) {
    return static_cast<std::int64_t>(std::clamp(v, 0.0f, static_cast<float>(n - 1)));
  };
  const std::int64_t x0 = clip(std::floor(lo_x), width), x1 = clip(std::ceil(hi_x), width);
  const std::int64_t y0 = clip(std::floor(lo_y), height), y1 = clip(std::ceil(hi_y), height);
  // The corners run clockwise on screen; inside is where every edge turns the same way.
  double sum = 0;
  std::size_t count = 0;
  for (std::int64_t y = y0; y <= y1; ++y) {
    for (std::int64_t x = x0; x <= x1; ++x) {
      const Point q{static_cast<float>(x), static_cast<float>(y)};
      bool inside = true;
      // The cross product is the edge's length times the distance from it, so the slack of 0.5
      // admits points 0.005 pixels outside an edge 100 long. It keeps pixels on the border despite
      // rounding.
      for (std::size_t k = 0; k < 4 && inside; ++k)
        inside = cross(box[k], box[(k + 1) % 4], q) >= -0.5f;
      if (!inside) continue;
      sum += prob[static_cast<std::size_t>(y) * width + static_cast<std::size_t>(x)];
      ++count;
    }
  }
  // A thin rectangle can fall between pixel centres and contain none; it then scores 0.
  return count ? static_cast<float>(sum / static_cast<double>(count)) : 0.0f;
}

// The region's points that can lie on its hull: the first and last pixel of every row.
std::vector<std::vector<Point>> regions(const float* prob, std::uint32_t width,
                                        std::uint32_t height, float threshold, std::size_t most) {
  const std::size_t n = static_cast<std::size_t>(width) * height;
  std::vector<std::uint8_t> seen(n, 0);
  // 0 is background, 1 is text not yet reached, 2 is text already taken. A pixel becomes 2 when it
  // is pushed, not when it is popped, so it enters the stack only once.
  for (std::size_t i = 0; i < n; ++i) seen[i] = prob[i] > threshold ? 1 : 0;
  std::vector<std::vector<Point>> found;
  std::vector<std::size_t> stack;
  std::vector<std::pair<std::uint32_t, std::uint32_t>> pixels;
  for (std::size_t start = 0; start < n && found.size() < most; ++start) {
    if (seen[start] != 1) continue;
    seen[start] = 2;
    stack.assign(1, start);
    pixels.clear();
    while (!stack.empty()) {
      const std::size_t at = stack.back();
      stack.pop_back();
      const auto x = static_cast<std::uint32_t>(at % width);
      const auto y = static_cast<std::uint32_t>(at / width);
      pixels.emplace_back(y, x);
      for (int dy = -1; dy <= 1; ++dy) {
        for (int dx = -1; dx <= 1; ++dx) {
          // Signed 64-bit, so that a step left of column 0 or above row 0 gives -1 and is caught,
          // instead of wrapping round.
          const std::int64_t nx = static_cast<std::int64_t>(x) + dx;
          const std::int64_t ny = static_cast<std::int64_t>(y) + dy;
          if (nx < 0 || ny < 0 || nx >= width || ny >= height) continue;
          const std::size_t next =
              static_cast<std::size_t>(ny) * width + static_cast<std::size_t>(nx);
          if (seen[next] == 1) {
            seen[next] = 2;
            stack.push_back(next);
          }
        }
      }
    }
    // Specks of under four pixels are dropped here and do not count towards `most`.
    if (pixels.size() < 4) continue;
    // Pixels are (y, x) pairs, so sorting makes each row one run with its leftmost pixel first and
    // its rightmost last.
    std::ranges::sort(pixels);
    std::vector<Point> ends;
    for (std::size_t i = 0; i < pixels.size();) {
      std::size_t j = i;
      while (j + 1 < pixels.size() && pixels[j + 1].first == pixels[i].first) ++j;
      const auto y = static_cast<float>(pixels[i].first);
      ends.push_back({static_cast<float>(pixels[i].second), y});
      if (j != i) ends.push_back({static_cast<float>(pixels[j].second), y});
      i = j + 1;
    }
    found.push_back(std::move(ends));
  }
  return found;
}

}  // namespace

// A smallest enclosing rectangle has a side along some hull edge, so it is enough to try each
// edge: the hull is projected on the edge's direction and on its normal, and the extents give the
// area.
std::optional<Rotated> smallest_rectangle(std::vector<Point> points) {
  const std::vector<Point> h = hull(std::move(points));
  if (h.size() < 3) return std::nullopt;
  float best = std::numeric_limits<float>::infinity();
  Rotated out;
  for (std::size_t i = 0; i < h.size(); ++i) {
    const Point a = h[i], b = h[(i + 1) % h.size()];
    const float len = std::hypot(b.x - a.x, b.y - a.y);
    if (len == 0) continue;
    const Point d{(b.x - a.x) / len, (b.y - a.y) / len};
    const Point nrm{-d.y, d.x};
    float lo_d = std::numeric_limits<float>::infinity(), hi_d = -lo_d, lo_n = lo_d, hi_n = -lo_d;
    for (const auto& p : h) {
      const float along = (p.x - a.x) * d.x + (p.y - a.y) * d.y;
      const float across = (p.x - a.x) * nrm.x + (p.y - a.y) * nrm.y;
      lo_d = std::min(lo_d, along);
      hi_d = std::max(hi_d, along);
      lo_n = std::min(lo_n, across);
      hi_n = std::max(hi_n, across);
    }
    const float area = (hi_d - lo_d) * (hi_n - lo_n);
    if (area >= best) continue;
    best = area;
    const auto at = [&](float u, float v) {
      return Point{a.x + u * d.x + v * nrm.x, a.y + u * d.y + v * nrm.y};
    };
    // Reordering the corners decides which side is called width: it is the one from top-left to
    // top-right, not necessarily the longer. Callers wanting the shorter side must take the
    // minimum.
    out.corners = ordered({at(lo_d, lo_n), at(hi_d, lo_n), at(hi_d, hi_n), at(lo_d, hi_n)});
    const Box& c = out.corners;
    out.width = std::hypot(c[1].x - c[0].x, c[1].y - c[0].y);
    out.height = std::hypot(c[3].x - c[0].x, c[3].y - c[0].y);
  }
  if (!std::isfinite(best) || best <= 0) return std::nullopt;
  return out;
}

std::vector<Box> text_boxes(const float* probability, std::uint32_t width, std::uint32_t height,
                            float scale_x, float scale_y, std::uint32_t out_width,
                            std::uint32_t out_height, const BoxSettings& s) {
  std::vector<Box> boxes;
  if (width == 0 || height == 0) return boxes;
  for (auto& points : regions(probability, width, height, s.threshold, s.most)) {
    const auto rect = smallest_rectangle(std::move(points));
    if (!rect || std::min(rect->width, rect->height) < s.min_side) continue;
    // Scored before widening, as the added margin would bring in fainter pixels and lower the
    // mean.
    if (box_score(probability, width, height, rect->corners) < s.box_score) continue;

    // Widen every side by the margin; the corners move out along both sides.
    const float margin =
        rect->width * rect->height * s.unclip / (2.0f * (rect->width + rect->height));
    // With the default settings a 3 × 3 rectangle gets a margin of 9 × 1.5 / 12 = 1.125, so its
    // side becomes 5.25 and passes the limit of 5.
    if (std::min(rect->width, rect->height) + 2 * margin < s.min_side + 2) continue;
    const Box& c = rect->corners;
    const auto unit = [](Point from, Point to) {
      const float len = std::hypot(to.x - from.x, to.y - from.y);
      return len == 0 ? Point{} : Point{(to.x - from.x) / len, (to.y - from.y) / len};
    };
    const Point along = unit(c[0], c[1]), down = unit(c[0], c[3]);
    // Signs in corner order: top-left moves against both directions, top-right along `along` but
    // against `down`, and so on. Each side thus shifts outwards by exactly the margin.
    const float sign_x[] = {-1, 1, 1, -1}, sign_y[] = {-1, -1, 1, 1};
    Box box;
    for (std::size_t k = 0; k < 4; ++k) {
      const float x = c[k].x + margin * (sign_x[k] * along.x + sign_y[k] * down.x);
      const float y = c[k].y + margin * (sign_x[k] * along.y + sign_y[k] * down.y);
      box[k] = {std::clamp(std::round(x * scale_x), 0.0f, static_cast<float>(out_width - 1)),
                std::clamp(std::round(y * scale_y), 0.0f, static_cast<float>(out_height - 1))};
    }
    const float w = std::hypot(box[1].x - box[0].x, box[1].y - box[0].y);
    const float h = std::hypot(box[3].x - box[0].x, box[3].y - box[0].y);
    // Measured again because scaling and clipping can shrink a box. The cast cuts the fraction, so
    // a side of 3.9 counts as 3 and is dropped; 4 is the least that stays.
    if (static_cast<int>(w) <= 3 || static_cast<int>(h) <= 3) continue;
    boxes.push_back(box);
  }
  return boxes;
}

void reading_order(std::vector<Box>& boxes) {
  std::ranges::stable_sort(boxes, [](const Box& a, const Box& b) {
    return a[0].y < b[0].y || (a[0].y == b[0].y && a[0].x < b[0].x);
  });
  // An insertion pass over the sorted boxes: each moves back while its predecessor's top is under
  // 10 pixels away and it starts further left. With corners (0,100), (50,102), (10,105), the third
  // passes the second, as 3 < 10 and 10 < 50, then stops at the first.
  for (std::size_t i = 0; i + 1 < boxes.size(); ++i) {
    for (std::size_t j = i + 1; j-- > 0;) {
      if (std::abs(boxes[j + 1][0].y - boxes[j][0].y) < 10 && boxes[j + 1][0].x < boxes[j][0].x)
        std::swap(boxes[j], boxes[j + 1]);
      else
        break;
    }
  }
}

}  // namespace parimonde::ingest
