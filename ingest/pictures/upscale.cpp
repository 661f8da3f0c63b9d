#include "ingest/pictures/upscale.hpp"

#include <algorithm>
#include <cmath>

namespace parimonde::ingest {

Upscale upscale_for(std::uint32_t width, std::uint32_t height) {
  const Upscale as_is{1.0f, width, height};
  const std::uint32_t shorter = std::min(width, height);
  if (shorter < 1 || shorter > 999) return as_is;
  const float w = static_cast<float>(width), h = static_cast<float>(height);
  const float a = std::ceil(1000.0f / static_cast<float>(shorter));
  const float b = 4096.0f / std::max(w, h);
  const float c = std::sqrt(16777216.0f / (w * h));
  const float f = std::fmax(std::fmin(a, std::fmin(b, c)), 1.0f);
  if (!(f > 1.0f)) return as_is;
  const auto new_w = static_cast<std::uint32_t>(std::trunc(f * w));
  const auto new_h = static_cast<std::uint32_t>(std::trunc(f * h));
  // Too small a step to change the size: the picture is read as it is, so its rectangles
  // must not be divided by the factor either.
  if (new_w == width && new_h == height) return as_is;
  return {f, new_w, new_h};
}

}  // namespace parimonde::ingest
