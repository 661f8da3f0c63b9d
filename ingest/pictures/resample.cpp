#include "ingest/pictures/resample.hpp"

#include <algorithm>
#include <cmath>
#include <cstring>
#include <numbers>
#include <vector>

namespace parimonde::ingest {
namespace {

float sinc(float x) {
  if (x == 0.0f) return 1.0f;
  const float a = x * std::numbers::pi_v<float>;
  return std::sin(a) / a;
}

float kernel(float x) { return std::abs(x) < 3.0f ? sinc(x) * sinc(x / 3.0f) : 0.0f; }

// For each output position along one axis, the first input index and its weights.
struct Taps {
  std::vector<std::uint32_t> first;
  std::vector<std::uint32_t> count;
  std::vector<float> weights;  // `width` per output position
  std::uint32_t width = 0;
};

Taps taps(std::uint32_t in, std::uint32_t out) {
  const float ratio = static_cast<float>(in) / static_cast<float>(out);
  const float stretch = std::max(ratio, 1.0f);
  const float support = 3.0f * stretch;
  Taps t;
  t.width = static_cast<std::uint32_t>(std::ceil(support)) * 2 + 1;
  t.first.resize(out);
  t.count.resize(out);
  t.weights.assign(static_cast<std::size_t>(out) * t.width, 0.0f);
  for (std::uint32_t o = 0; o < out; ++o) {
    const float centre = (static_cast<float>(o) + 0.5f) * ratio;
    const auto lo = static_cast<std::int64_t>(std::floor(centre - support));
    const auto hi = static_cast<std::int64_t>(std::ceil(centre + support));
    const std::int64_t first = std::max<std::int64_t>(lo, 0);
    const std::int64_t last = std::min<std::int64_t>(hi, static_cast<std::int64_t>(in));
    float* w = &t.weights[static_cast<std::size_t>(o) * t.width];
    float sum = 0.0f;
    std::uint32_t n = 0;
    for (std::int64_t i = first; i < last && n < t.width; ++i, ++n) {
      w[n] = kernel((static_cast<float>(i) + 0.5f - centre) / stretch);
      sum += w[n];
    }
    if (sum != 0.0f)
      for (std::uint32_t k = 0; k < n; ++k) w[k] /= sum;
    t.first[o] = static_cast<std::uint32_t>(first);
    t.count[o] = n;
  }
  return t;
}

// Rounded half away from zero, as std::lround rounds, without its call into the library:
// that call took a third as long as the pass writing the bytes.
std::uint8_t to_byte(float v) {
  v = v > 0.0f ? std::min(v, 255.0f) : 0.0f;
  const auto whole = static_cast<std::uint32_t>(v);
  return static_cast<std::uint8_t>(whole + (v - static_cast<float>(whole) >= 0.5f ? 1 : 0));
}

// A pixel's three channels, and one lane spare.
using Pixel = float __attribute__((vector_size(4 * sizeof(float))));

Pixel pixel(const float* from) {
  Pixel v;
  std::memcpy(&v, from, sizeof v);
  return v;
}

}  // namespace

RgbPicture lanczos3(const RgbPicture& in, std::uint32_t width, std::uint32_t height) {
  if (width == in.width && height == in.height) return in;
  const Taps across = taps(in.width, width);
  const Taps down = taps(in.height, height);

  // Across, row by row into floats for the second pass, which reads at most `down.width`
  // consecutive rows at a time and moves down the picture: only those are kept, in turn, not
  // a float copy of the whole page. Each row is taken to floats once, not once for every tap
  // that reads a pixel, and a pixel's three channels are weighed together in one vector (the
  // fourth lane, the next pixel's red, is never kept): every channel's sum is still made tap
  // by tap, in the same order.
  const std::size_t stride = static_cast<std::size_t>(width) * 3;
  const std::size_t kept = std::max<std::uint32_t>(down.width, 1);
  std::vector<float> mid(stride * kept);
  std::vector<float> row(static_cast<std::size_t>(in.width) * 3 + 1, 0.0f);
  const auto across_row = [&](std::uint32_t y) {
    const std::uint8_t* bytes = &in.rgb[static_cast<std::size_t>(y) * in.width * 3];
    std::copy(bytes, bytes + row.size() - 1, row.begin());
    float* dst = &mid[y % kept * stride];
    for (std::uint32_t x = 0; x < width; ++x) {
      const float* w = &across.weights[static_cast<std::size_t>(x) * across.width];
      const float* src = &row[static_cast<std::size_t>(across.first[x]) * 3];
      Pixel sum{};
      for (std::uint32_t k = 0; k < across.count[x]; ++k, src += 3)
        sum += w[k] * pixel(src);
      std::copy_n(&sum[0], 3, dst + 3 * x);
    }
  };

  RgbPicture out;
  out.width = width;
  out.height = height;
  out.rgb.resize(static_cast<std::size_t>(width) * height * 3);
  std::vector<float> acc(stride);
  std::uint32_t made = 0;  // rows taken across so far
  for (std::uint32_t y = 0; y < height; ++y) {
    for (; made < down.first[y] + down.count[y]; ++made) across_row(made);
    std::fill(acc.begin(), acc.end(), 0.0f);
    const float* w = &down.weights[static_cast<std::size_t>(y) * down.width];
    for (std::uint32_t k = 0; k < down.count[y]; ++k) {
      const float* src = &mid[(down.first[y] + k) % kept * stride];
      for (std::size_t i = 0; i < stride; ++i) acc[i] += w[k] * src[i];
    }
    std::uint8_t* dst = &out.rgb[static_cast<std::size_t>(y) * stride];
    for (std::size_t i = 0; i < stride; ++i) dst[i] = to_byte(acc[i]);
  }
  return out;
}

namespace {

// Where a sample falls along one axis of the picture: the two pixels either side and the
// second's weight, the picture's edge repeated outwards.
struct Tap {
  std::uint32_t first, second;
  float weight;
};

Tap tap(float at, std::uint32_t size) {
  at = std::clamp(at, 0.0f, static_cast<float>(size - 1));
  const auto first = static_cast<std::uint32_t>(at);
  return {first, std::min(first + 1, size - 1), at - static_cast<float>(first)};
}

// Bilinear sample of the three channels of rows `stride` values apart, added to `sum`.
template <class Value>
void add_sample(const Value* pixels, std::size_t stride, Tap x, Tap y, float sum[3]) {
  const Value* row0 = pixels + static_cast<std::size_t>(y.first) * stride;
  const Value* row1 = pixels + static_cast<std::size_t>(y.second) * stride;
  for (int c = 0; c < 3; ++c) {
    const float a = row0[x.first * 3 + c], b = row0[x.second * 3 + c];
    const float d = row1[x.first * 3 + c], e = row1[x.second * 3 + c];
    const float top = a + (b - a) * x.weight;
    const float bottom = d + (e - d) * x.weight;
    sum[c] += top + (bottom - top) * y.weight;
  }
}

}  // namespace

void sample_box(const RgbPicture& p, const Box& b, float across, float down, bool turned,
                std::uint32_t w, std::uint32_t h, std::vector<float>& out) {
  const float width = turned ? down : across, height = turned ? across : down;
  const float sx = width / static_cast<float>(w);
  const float sy = height / static_cast<float>(h);
  const int n = std::clamp(static_cast<int>(std::ceil(std::max(sx, sy))), 1, 4);
  const std::size_t plane = static_cast<std::size_t>(h) * w;
  out.assign(3 * plane, 0.0f);
  // A sample at (u, v) of the box's sides lies at b0 + u·(b1 − b0) + v·(b3 − b0). u comes
  // from one axis of the cut and v from the other (which from which, depends on whether the
  // line is turned), so each term is worked out once for its column or row of samples, not
  // once for each sample.
  const auto spread = [&](std::uint32_t count, float scale) {
    std::vector<float> at(static_cast<std::size_t>(count) * n);
    for (std::uint32_t t = 0; t < count; ++t)
      for (int i = 0; i < n; ++i)
        at[t * n + i] = (static_cast<float>(t) + (static_cast<float>(i) + 0.5f) / n) * scale;
    return at;
  };
  const std::vector<float> ex = spread(w, sx), ey = spread(h, sy);
  const auto terms = [&](const std::vector<float>& along, bool first) {
    std::vector<float> x(along.size()), y(along.size());
    for (std::size_t k = 0; k < along.size(); ++k) {
      if (first) {  // u, and the corner it is measured from
        const float o = turned ? across - along[k] : along[k];
        const float u = o / across;
        x[k] = b[0].x + u * (b[1].x - b[0].x);
        y[k] = b[0].y + u * (b[1].y - b[0].y);
      } else {
        const float v = along[k] / down;
        x[k] = v * (b[3].x - b[0].x);
        y[k] = v * (b[3].y - b[0].y);
      }
    }
    return std::pair{std::move(x), std::move(y)};
  };
  const auto [col_x, col_y] = terms(ex, !turned);
  const auto [row_x, row_y] = terms(ey, turned);
  // Each sample's sum lands in its channel's plane; the planes are divided once at the end.
  const auto put = [&](std::uint32_t tx, std::uint32_t ty, const float sum[3]) {
    const std::size_t at = static_cast<std::size_t>(ty) * w + tx;
    for (int c = 0; c < 3; ++c) out[c * plane + at] = sum[c];
  };
  // A box square to the picture, as most are, has each column of samples at one x and each
  // row at one y: their taps are then found once a column and once a row, and the pixels
  // they reach are taken to floats once, not four times for every sample.
  const auto same = [](const std::vector<float>& v) {
    return std::ranges::all_of(v, [&](float e) { return e == v[0]; });
  };
  if (same(row_x) && same(col_y)) {
    std::vector<Tap> cols, rows;
    for (const float x : col_x) cols.push_back(tap(x + row_x[0] - 0.5f, p.width));
    for (const float y : row_y) rows.push_back(tap(col_y[0] + y - 0.5f, p.height));
    const auto span = [](std::vector<Tap>& taps) {
      std::uint32_t lo = taps[0].first, hi = taps[0].second;
      for (const Tap& t : taps) {
        lo = std::min(lo, t.first);
        hi = std::max(hi, t.second);
      }
      for (Tap& t : taps) {
        t.first -= lo;
        t.second -= lo;
      }
      return std::pair{lo, hi - lo + 1};
    };
    const auto [x0, cw] = span(cols);
    const auto [y0, ch] = span(rows);
    const std::size_t stride = static_cast<std::size_t>(cw) * 3;
    std::vector<float> pixels(stride * ch);
    for (std::uint32_t y = 0; y < ch; ++y) {
      const std::uint8_t* from = &p.rgb[(static_cast<std::size_t>(y0 + y) * p.width + x0) * 3];
      std::copy(from, from + stride, &pixels[y * stride]);
    }
    for (std::uint32_t ty = 0; ty < h; ++ty)
      for (std::uint32_t tx = 0; tx < w; ++tx) {
        float sum[3] = {0, 0, 0};
        for (int j = 0; j < n; ++j)
          for (int i = 0; i < n; ++i)
            add_sample(pixels.data(), stride, cols[static_cast<std::size_t>(tx) * n + i],
                       rows[static_cast<std::size_t>(ty) * n + j], sum);
        put(tx, ty, sum);
      }
  } else {
    for (std::uint32_t ty = 0; ty < h; ++ty)
      for (std::uint32_t tx = 0; tx < w; ++tx) {
        float sum[3] = {0, 0, 0};
        for (int j = 0; j < n; ++j) {
          const std::size_t r = static_cast<std::size_t>(ty) * n + j;
          for (int i = 0; i < n; ++i) {
            const std::size_t c = static_cast<std::size_t>(tx) * n + i;
            add_sample(p.rgb.data(), static_cast<std::size_t>(p.width) * 3,
                       tap(col_x[c] + row_x[r] - 0.5f, p.width),
                       tap(col_y[c] + row_y[r] - 0.5f, p.height), sum);
          }
        }
        put(tx, ty, sum);
      }
  }
  const auto samples = static_cast<float>(n * n);
  for (float& v : out) v /= samples;
}

}  // namespace parimonde::ingest
