// Resizing a picture with Lanczos-3 resampling (kernel sinc(x)·sinc(x/3) for |x| < 3, zero
// beyond), separably, first across then down. Downsizing widens the kernel by the ratio so
// every input pixel counts. Written here because the libvips of Debian 12 upsizes with a
// bicubic interpolator whatever kernel is asked for. Pure; any thread may call it.
#pragma once

#include <cstdint>

#include "ingest/pictures/picture.hpp"
#include "ingest/pictures/text_boxes.hpp"

namespace parimonde::ingest {

// `in` at width × height (each at least 1); `in` itself when the size is unchanged.
RgbPicture lanczos3(const RgbPicture& in, std::uint32_t width, std::uint32_t height);

// The picture inside `box`, `across` × `down` pixels on its own sides, cut straight and
// scaled to width × height: each value the mean of n × n bilinear samples spread evenly
// over its cell (n the larger step rounded up, 1 to 4), the picture's edge repeated
// outwards. Turned, the box is read a quarter to the left, its right side along the top.
// Into `out`: three planes (red, green, blue) of `height` rows of `width` values, 0 to 255.
void sample_box(const RgbPicture& p, const Box& box, float across, float down, bool turned,
                std::uint32_t width, std::uint32_t height, std::vector<float>& out);

}  // namespace parimonde::ingest
