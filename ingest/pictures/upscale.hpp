// How much the recogniser enlarges a small picture before reading it: a picture whose
// shorter side is 1 to 999 pixels is scaled so that side reaches about 1000 pixels, never
// past 4096 pixels on the long side nor 16,777,216 pixels in all (apart from rounding).
// Everything is computed in 32-bit floats. Pure.
#pragma once

#include <cstdint>

namespace parimonde::ingest {

struct Upscale {
  float factor = 1.0f;  // 1 when the picture is used as it is
  std::uint32_t width = 0, height = 0;
  bool operator==(const Upscale&) const = default;
};

Upscale upscale_for(std::uint32_t width, std::uint32_t height);

}  // namespace parimonde::ingest
