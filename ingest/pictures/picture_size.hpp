// The pixel size of a picture from its header alone, for PNG, JPEG, GIF, BMP, TIFF and
// WebP. The format is recognised from the first 12 bytes; nothing is decoded.
#pragma once

#include <cstdint>
#include <optional>

#include "ingest/open_file.hpp"

namespace parimonde::ingest {

struct PictureSize {
  std::uint32_t width = 0;
  std::uint32_t height = 0;
  bool operator==(const PictureSize&) const = default;
};

// Reads from the file's current position (the caller rewinds it) through an 8 KiB buffer.
// None for a file shorter than 12 bytes, an unknown format or a damaged header.
std::optional<PictureSize> picture_size(OpenFile& file);

}  // namespace parimonde::ingest
