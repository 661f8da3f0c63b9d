#include "ingest/pictures/picture.hpp"

#include "ingest/pictures/vips_image.hpp"

#include <vips/vips.h>

#include <algorithm>
#include <cstring>
#include <memory>

namespace parimonde::ingest {
namespace {

using Image = VipsPtr;

enum class Format { png, jpeg, gif, bmp, tiff, webp };

std::optional<Format> format_of(std::string_view b) {
  if (b.starts_with("\x89PNG")) return Format::png;
  if (b.starts_with("\xFF\xD8\xFF")) return Format::jpeg;
  if (b.starts_with("GIF8")) return Format::gif;
  if (b.starts_with("BM")) return Format::bmp;
  if (b.starts_with(std::string_view("II*\0", 4)) || b.starts_with(std::string_view("MM\0*", 4)))
    return Format::tiff;
  if (b.size() > 11 && b.starts_with("RIFF") && b.substr(8, 4) == "WEBP") return Format::webp;
  return std::nullopt;
}

// Pictures are read once, top to bottom: each loader then keeps only the rows in hand.
constexpr VipsAccess kAccess = VIPS_ACCESS_SEQUENTIAL;

// The loader for the signature and nothing else: libvips would otherwise also try its other
// loaders (SVG, PDF, ImageMagick for anything) on bytes that merely claim a picture.
Image load(std::string_view bytes) {
  const auto format = format_of(bytes);
  if (!format || !vips_ready()) return nullptr;
  void* data = const_cast<char*>(bytes.data());
  const std::size_t size = bytes.size();
  VipsImage* out = nullptr;
  int failed = 1;
  switch (*format) {
    case Format::png:
      failed = vips_pngload_buffer(data, size, &out, "access", kAccess, nullptr);
      break;
    case Format::jpeg:
      failed = vips_jpegload_buffer(data, size, &out, "access", kAccess, nullptr);
      break;
    case Format::gif:
      failed = vips_gifload_buffer(data, size, &out, "access", kAccess, nullptr);
      break;
    case Format::tiff:
      failed = vips_tiffload_buffer(data, size, &out, "access", kAccess, nullptr);
      break;
    case Format::webp:
      failed = vips_webpload_buffer(data, size, &out, "access", kAccess, nullptr);
      break;
    case Format::bmp:
      failed = vips_magickload_buffer(data, size, &out, "access", kAccess, nullptr);
      break;
  }
  if (failed) {
    vips_error_clear();
    return nullptr;
  }
  return Image(out);
}

// Rows made at a time: enough that each strip's set-up is small beside its work.
constexpr int kStripRows = 64;

std::uint64_t bytes_of(const VipsImage* image, std::uint64_t bands, std::uint64_t per_band) {
  return static_cast<std::uint64_t>(image->Xsize) * static_cast<std::uint64_t>(image->Ysize) *
         bands * per_band;
}

}  // namespace

bool vips_ready() {
  static const bool ready = [] {
    if (VIPS_INIT("parimonde") != 0) return false;
    // A cached load from a buffer could answer for a later buffer at the same address.
    vips_cache_set_max(0);
    return true;
  }();
  return ready;
}

std::optional<RgbPicture> decode_rgb(std::string_view bytes) {
  Image image = load(bytes);
  if (!image) return std::nullopt;
  const auto per_band = static_cast<std::uint64_t>(vips_format_sizeof(image->BandFmt));
  if (bytes_of(image.get(), static_cast<std::uint64_t>(image->Bands), per_band) > kDecodeLimit ||
      bytes_of(image.get(), 4, 1) > kDecodeLimit)
    return std::nullopt;

  image = then(std::move(image), [](VipsImage* in, VipsImage** out) {
    return vips_colourspace(in, out, VIPS_INTERPRETATION_sRGB, nullptr);
  });
  if (image && vips_image_hasalpha(image.get())) {
    image = then(std::move(image), [](VipsImage* in, VipsImage** out) {
      VipsArrayDouble* white = vips_array_double_newv(1, 255.0);
      const int r = vips_flatten(in, out, "background", white, nullptr);
      vips_area_unref(VIPS_AREA(white));
      return r;
    });
  }
  image = then(std::move(image), [](VipsImage* in, VipsImage** out) {
    return vips_cast(in, out, VIPS_FORMAT_UCHAR, nullptr);
  });
  if (image && image->Bands > 3) {
    image = then(std::move(image), [](VipsImage* in, VipsImage** out) {
      return vips_extract_band(in, out, 0, "n", 3, nullptr);
    });
  }
  if (!image || image->Bands != 3) return std::nullopt;

  // Strips are made on this thread and copied straight into the picture. Written to memory
  // by libvips, the page was handed over among its worker threads a strip at a time (with
  // many pictures at once, queueing on its one pool) and came back as a second whole copy.
  RgbPicture picture;
  picture.width = static_cast<std::uint32_t>(image->Xsize);
  picture.height = static_cast<std::uint32_t>(image->Ysize);
  const std::size_t row = static_cast<std::size_t>(picture.width) * 3;
  picture.rgb.resize(row * picture.height);
  const std::unique_ptr<VipsRegion, VipsUnref> region(vips_region_new(image.get()));
  for (int y = 0; y < image->Ysize; y += kStripRows) {
    VipsRect strip{0, y, image->Xsize, std::min(kStripRows, image->Ysize - y)};
    if (!region || vips_region_prepare(region.get(), &strip) != 0) {
      vips_error_clear();
      return std::nullopt;
    }
    for (int k = 0; k < strip.height; ++k)
      std::memcpy(&picture.rgb[static_cast<std::size_t>(y + k) * row],
                  VIPS_REGION_ADDR(region.get(), 0, y + k), row);
  }
  return picture;
}

}  // namespace parimonde::ingest
