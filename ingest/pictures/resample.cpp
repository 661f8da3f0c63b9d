#include "ingest/pictures/resample.hpp"

#include <algorithm>
#include <cmath>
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

}  // namespace

RgbPicture lanczos3(const RgbPicture& in, std::uint32_t width, std::uint32_t height) {
  if (width == in.width && height == in.height) return in;
  const Taps across = taps(in.width, width);
  const Taps down = taps(in.height, height);

  // Across: in.height rows of `width` pixels, kept in floats for the second pass. Each row
  // is taken to floats once, not once for every tap that reads a pixel.
  std::vector<float> mid(static_cast<std::size_t>(width) * in.height * 3);
  std::vector<float> row(static_cast<std::size_t>(in.width) * 3);
  for (std::uint32_t y = 0; y < in.height; ++y) {
    const std::uint8_t* bytes = &in.rgb[static_cast<std::size_t>(y) * in.width * 3];
    std::copy(bytes, bytes + row.size(), row.begin());
    float* dst = &mid[static_cast<std::size_t>(y) * width * 3];
    for (std::uint32_t x = 0; x < width; ++x) {
      const float* w = &across.weights[static_cast<std::size_t>(x) * across.width];
      const float* src = &row[static_cast<std::size_t>(across.first[x]) * 3];
      float r = 0, g = 0, b = 0;
      for (std::uint32_t k = 0; k < across.count[x]; ++k, src += 3) {
        r += w[k] * src[0];
        g += w[k] * src[1];
        b += w[k] * src[2];
      }
      dst[3 * x] = r;
      dst[3 * x + 1] = g;
      dst[3 * x + 2] = b;
    }
  }

  RgbPicture out;
  out.width = width;
  out.height = height;
  out.rgb.resize(static_cast<std::size_t>(width) * height * 3);
  const std::size_t stride = static_cast<std::size_t>(width) * 3;
  std::vector<float> acc(stride);
  for (std::uint32_t y = 0; y < height; ++y) {
    std::fill(acc.begin(), acc.end(), 0.0f);
    const float* w = &down.weights[static_cast<std::size_t>(y) * down.width];
    for (std::uint32_t k = 0; k < down.count[y]; ++k) {
      const float* src = &mid[(static_cast<std::size_t>(down.first[y]) + k) * stride];
      for (std::size_t i = 0; i < stride; ++i) acc[i] += w[k] * src[i];
    }
    std::uint8_t* dst = &out.rgb[static_cast<std::size_t>(y) * stride];
    for (std::size_t i = 0; i < stride; ++i) dst[i] = to_byte(acc[i]);
  }
  return out;
}

}  // namespace parimonde::ingest
