// Pictures handed over as bytes: PNG, JPEG, GIF, BMP, TIFF and WebP, recognised by their
// leading signature bytes (a file's name is never consulted), decoded through libvips into
// 8-bit RGB. Any thread may call these.
#pragma once

#include <array>
#include <cstdint>
#include <optional>
#include <string_view>
#include <vector>

namespace parimonde::ingest {

// Pixels row by row from the top-left corner, three bytes (red, green, blue) each.
struct RgbPicture {
  std::uint32_t width = 0, height = 0;
  std::vector<std::uint8_t> rgb;
};

// What decoding one picture may allocate (512 MiB): a picture whose decoded pixels, or their
// 8-bit RGB form, would take more is not decoded.
inline constexpr std::uint64_t kDecodeLimit = 536'870'912;

// Starts libvips once per process (with its operation cache off); false when it cannot
// start. Every caller of libvips asks first.
bool vips_ready();

// None for an unknown signature, a decoding error or a picture over kDecodeLimit. Grey,
// palette, 16-bit and CMYK pictures are converted to 8-bit sRGB; transparency is laid over
// white, so dark text drawn on a transparent ground stays readable.
std::optional<RgbPicture> decode_rgb(std::string_view bytes);

}  // namespace parimonde::ingest
