// Resizing a picture with Lanczos-3 resampling (kernel sinc(x)·sinc(x/3) for |x| < 3, zero
// beyond), separably, first across then down. Downsizing widens the kernel by the ratio so
// every input pixel counts. Written here because the libvips of Debian 12 upsizes with a
// bicubic interpolator whatever kernel is asked for. Pure; any thread may call it.
#pragma once

#include <cstdint>

#include "ingest/pictures/picture.hpp"

namespace parimonde::ingest {

// `in` at width × height (each at least 1); `in` itself when the size is unchanged.
RgbPicture lanczos3(const RgbPicture& in, std::uint32_t width, std::uint32_t height);

}  // namespace parimonde::ingest
