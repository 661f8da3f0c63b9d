/*
 * Turns media bytes and sound peaks into pictures that a page can carry as data: text. Bytes are
 * matched to a format by their signature, opened by that format's loader, checked against the
 * decoded size limit, and then either kept as given or scaled and encoded again. Peaks are painted
 * into a small RGBA bitmap and encoded as PNG. The pass over the candidates' media does this work
 * on a few threads, then charges the shared budget on the calling thread in job order, so thread
 * timing cannot change which pictures are embedded.
 */
#include "export/pictures.hpp"

#include <vips/vips.h>

#include <stb_image.h>

#include <algorithm>
#include <atomic>
#include <cmath>
#include <cstdio>
#include <memory>
#include <thread>

#include "ingest/picture.hpp"
#include "ingest/vips_image.hpp"

namespace parimonde::exporting {

namespace {

using ingest::then;
using Image = ingest::VipsPtr;

// The formats a signature can name. Being listed does not mean a loader exists: open() has none
// for Exr and Dds.
enum class Format { Png, Jpeg, Gif, Webp, Tiff, Dds, Bmp, Ico, Hdr, Avif, Exr, Qoi, Pnm, Farbfeld };

// The sv suffix keeps the zero bytes inside a signature. As a plain C string "\0\0\1\0" would end
// at its first byte, become an empty prefix and match any input.
std::optional<Format> recognise(std::string_view b) {
  using namespace std::string_view_literals;
  if (b.starts_with("\x89PNG\r\n\x1a\n"sv)) return Format::Png;
  if (b.starts_with("\xFF\xD8\xFF"sv)) return Format::Jpeg;
  if (b.starts_with("GIF89a"sv) || b.starts_with("GIF87a"sv)) return Format::Gif;
  // RIFF is a general container, so its tag alone is not enough. Bytes 4 to 7 hold a length and
  // are skipped, and the form name is read at 8.
  if (b.size() >= 12 && b.starts_with("RIFF"sv) && b.substr(8, 4) == "WEBP"sv) return Format::Webp;
  if (b.starts_with("MM\0*"sv) || b.starts_with("II*\0"sv)) return Format::Tiff;
  if (b.starts_with("DDS "sv)) return Format::Dds;
  if (b.starts_with("BM"sv)) return Format::Bmp;
  if (b.starts_with("\0\0\1\0"sv)) return Format::Ico;
  if (b.starts_with("#?RADIANCE"sv)) return Format::Hdr;
  // The first four bytes are the box length, which differs between files, so only its upper two
  // bytes are required to be zero. An AVIF that fails this test falls to unsupported_brand().
  if (b.size() >= 12 && b.starts_with("\0\0"sv) && b.substr(4, 8) == "ftypavif"sv)
    return Format::Avif;
  if (b.starts_with("\x76\x2f\x31\x01"sv)) return Format::Exr;
  if (b.starts_with("qoif"sv)) return Format::Qoi;
  if (b.size() >= 2 && b[0] == 'P' && b[1] >= '1' && b[1] <= '7') return Format::Pnm;
  if (b.starts_with("farbfeld"sv)) return Format::Farbfeld;
  return std::nullopt;
}

// A picture in an ISO media box that nothing here reads, by its brand.
std::optional<std::string> unsupported_brand(std::string_view b) {
  // Consulted only after recognise() has found nothing. The brand sits at bytes 8 to 11, behind
  // the box length and "ftyp", hence the minimum of 12.
  if (b.size() < 12 || b.substr(4, 4) != "ftyp") return std::nullopt;
  const std::string_view brand = b.substr(8, 4);
  if (brand == "avif" || brand == "avis") return "AVIF";
  if (brand == "mif1" || brand == "msf1") return "HEIF";
  for (const char* heic : {"heic", "heix", "heim", "heis", "hevc", "hevx"})
    if (brand == heic) return "HEIC";
  return std::nullopt;
}

// Reads four bytes as one number, so 00 00 02 DC gives 732. The cast to unsigned char stops a byte
// of 0x80 or more from being sign-extended over the higher bits. A header too short gives 0, which
// too_large() lets pass, leaving the loader to reject it.
std::uint32_t big_endian(std::string_view b, std::size_t at) {
  if (b.size() < at + 4) return 0;
  std::uint32_t v = 0;
  for (std::size_t k = 0; k < 4; ++k) v = v << 8 | static_cast<unsigned char>(b[at + k]);
  return v;
}

// The limit itself is allowed: at 4 bytes per pixel and a height of 8192, 536870912 / 4 / 8192 is
// 16384, so a width of 16384 passes and 16385 is refused. A zero factor returns false before it
// could become a divisor.
bool too_large(std::uint64_t width, std::uint64_t height, std::uint64_t bytes_per_pixel) {
  // Compared by division, so that a header's claim cannot overflow the product.
  return width != 0 && height != 0 && bytes_per_pixel != 0 &&
         width > kLargestDecoded / bytes_per_pixel / height;
}

// stb_image's pixels, copied into an image.
Image from_stb(std::string_view bytes) {
  const auto* data = reinterpret_cast<const stbi_uc*>(bytes.data());
  // stb_image takes its length as an int, so a longer input is capped rather than wrapped to a
  // negative number.
  const int size = static_cast<int>(std::min<std::size_t>(bytes.size(), INT32_MAX));
  int w = 0, h = 0, n = 0;
  // The header is read first, so that an oversized picture is refused before stb_image allocates
  // its pixels. n is the channel count of the file, and the 0 passed to the load below keeps it.
  if (!stbi_info_from_memory(data, size, &w, &h, &n) || too_large(w, h, static_cast<unsigned>(n)))
    return nullptr;
  std::unique_ptr<stbi_uc, void (*)(void*)> pixels(stbi_load_from_memory(data, size, &w, &h, &n, 0),
                                                   stbi_image_free);
  if (!pixels) return nullptr;
  // The copying constructor is needed because stb_image's buffer is freed when this function
  // returns, while the image lives on. Widening w first keeps the product out of int arithmetic.
  VipsImage* out = vips_image_new_from_memory_copy(
      pixels.get(), static_cast<std::size_t>(w) * h * n, w, h, n, VIPS_FORMAT_UCHAR);
  if (!out) vips_error_clear();
  return Image(out);
}

// A picture cut short is not decoded as far as it goes, with the rest left blank.
constexpr VipsFailOn kFailOn = VIPS_FAIL_ON_TRUNCATED;

// The image of the picture, its header read and its pixels not yet decoded, by the loader
// of its format alone; none when it cannot be read.
Image open(Format format, std::string_view bytes) {
  if (!ingest::vips_ready()) return nullptr;
  if (format == Format::Bmp) return from_stb(bytes);
  // Formats whose loader decodes as it opens: their size is checked from the header first.
  if ((format == Format::Qoi && too_large(big_endian(bytes, 4), big_endian(bytes, 8), 4)) ||
      (format == Format::Farbfeld && too_large(big_endian(bytes, 8), big_endian(bytes, 12), 8)))
    return nullptr;
  // The libvips buffer loaders take a non-const pointer but only read from it. They do not copy
  // the data, so the caller's bytes must outlive the returned image.
  void* data = const_cast<char*>(bytes.data());
  const std::size_t size = bytes.size();
  VipsImage* out = nullptr;
  // Starts as failed, so a format without a loader in the switch ends in the same error path as a
  // loader that refuses.
  int failed = 1;
  switch (format) {
    case Format::Png:
      failed = vips_pngload_buffer(data, size, &out, "fail_on", kFailOn, nullptr);
      break;
    case Format::Jpeg:
      failed = vips_jpegload_buffer(data, size, &out, "fail_on", kFailOn, nullptr);
      break;
    case Format::Gif:
      failed = vips_gifload_buffer(data, size, &out, "fail_on", kFailOn, nullptr);
      break;
    case Format::Webp:
      failed = vips_webpload_buffer(data, size, &out, "fail_on", kFailOn, nullptr);
      break;
    case Format::Tiff:
      failed = vips_tiffload_buffer(data, size, &out, "fail_on", kFailOn, nullptr);
      break;
    case Format::Hdr:
      failed = vips_radload_buffer(data, size, &out, "fail_on", kFailOn, nullptr);
      break;
    case Format::Avif:
      failed = vips_heifload_buffer(data, size, &out, "fail_on", kFailOn, nullptr);
      break;
    case Format::Pnm: {
      VipsSource* source = vips_source_new_from_memory(data, size);
      if (source) {
        failed = vips_ppmload_source(source, &out, "fail_on", kFailOn, nullptr);
        // The load operation holds its own reference to the source for as long as it needs it, so
        // this one is released whether or not loading worked.
        g_object_unref(source);
      }
      break;
    }
    case Format::Ico:
    case Format::Qoi:
    case Format::Farbfeld:
      failed = vips_magickload_buffer(data, size, &out, "fail_on", kFailOn, nullptr);
      break;
    case Format::Exr:  // read from files only
    case Format::Dds:
    case Format::Bmp:
      break;
  }
  if (failed) {
    // libvips appends its messages to a shared error buffer. Clearing it after each handled
    // failure keeps old text from piling up.
    vips_error_clear();
    return nullptr;
  }
  return Image(out);
}

// Opened, its size read from the header and within the pixel limit; nothing decoded yet.
Image opened(Format format, std::string_view bytes) {
  Image image = open(format, bytes);
  // Later code casts these sizes to unsigned and divides by them, so zero and negative values must
  // stop here.
  if (!image || image->Xsize <= 0 || image->Ysize <= 0) return nullptr;
  // Bytes per decoded pixel: four bands of 16 bits make 4 × 2 = 8.
  const auto pixel = static_cast<std::uint64_t>(image->Bands) *
                     static_cast<std::uint64_t>(vips_format_sizeof(image->BandFmt));
  if (too_large(static_cast<std::uint64_t>(image->Xsize), static_cast<std::uint64_t>(image->Ysize),
                pixel))
    return nullptr;
  return image;
}

// Whether every pixel decodes.
bool decodes(VipsImage* image) {
  // Images are decoded lazily, so a good header proves little. An average needs every pixel and so
  // pulls the whole picture through the loader, where truncation becomes an error; the mean itself
  // is thrown away.
  double mean = 0;
  if (vips_avg(image, &mean, nullptr) == 0) return true;
  vips_error_clear();
  return false;
}

// 8-bit sRGB (or grey), ready for either encoder.
Image displayable(Image image) {
  // Null goes in and comes out, so a failed step before this one needs no check of its own.
  if (!image) return nullptr;
  // One band is grey and two are grey with alpha. This is settled before any conversion so that
  // each step below aims at the same target.
  const bool grey = image->Bands < 3;
  // A multiband image names no colour space to convert from, so it is only relabelled. An sRGB
  // label on one or two bands is corrected to black and white in the same way.
  if (image->Type == VIPS_INTERPRETATION_MULTIBAND || image->Type == VIPS_INTERPRETATION_sRGB) {
    image = then(std::move(image), [&](VipsImage* in, VipsImage** out) {
      return vips_copy(in, out, "interpretation",
                       grey ? VIPS_INTERPRETATION_B_W : VIPS_INTERPRETATION_sRGB, nullptr);
    });
  }
  // Must come before the cast below. A plain cast clips, so 16-bit samples cast directly would
  // turn every value above 255 into white, whereas the colour conversion scales them.
  if (image && image->Type != VIPS_INTERPRETATION_sRGB && image->Type != VIPS_INTERPRETATION_B_W) {
    image = then(std::move(image), [&](VipsImage* in, VipsImage** out) {
      return vips_colourspace(in, out, grey ? VIPS_INTERPRETATION_B_W : VIPS_INTERPRETATION_sRGB,
                              nullptr);
    });
  }
  if (image && image->BandFmt != VIPS_FORMAT_UCHAR) {
    image = then(std::move(image), [](VipsImage* in, VipsImage** out) {
      return vips_cast(in, out, VIPS_FORMAT_UCHAR, nullptr);
    });
  }
  return image;
}

// Runs the pending pipeline, so a damaged picture may fail here rather than at opening. "strip"
// leaves the metadata out of the result. libvips allocates the buffer with GLib, hence the copy
// and g_free.
std::optional<std::string> encoded(VipsImage* image, bool as_jpeg) {
  void* buffer = nullptr;
  std::size_t length = 0;
  const int failed =
      as_jpeg ? vips_jpegsave_buffer(image, &buffer, &length, "Q", 75, "strip", TRUE, nullptr)
              : vips_pngsave_buffer(image, &buffer, &length, "strip", TRUE, nullptr);
  if (failed) {
    vips_error_clear();
    return std::nullopt;
  }
  std::string out(static_cast<const char*>(buffer), length);
  g_free(buffer);
  return out;
}

// PNG is also the answer for formats that are not PNG. That does no harm because fit() returns the
// given bytes only for the four formats browsers get unchanged, and the rest come back from
// shrink() with their own type.
std::string_view mime_of(Format format) {
  switch (format) {
    case Format::Jpeg:
      return "image/jpeg";
    case Format::Gif:
      return "image/gif";
    case Format::Webp:
      return "image/webp";
    default:
      return "image/png";
  }
}

constexpr char kAlphabet[] = "ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789+/";

// Takes the first entry when a path occurs twice. The result points into the caller's list, so it
// is valid only as long as that list is.
const std::pair<std::string, std::string>* find_path(
    std::span<const std::pair<std::string, std::string>> list, const std::string& path) {
  for (const auto& entry : list)
    if (entry.first == path) return &entry;
  return nullptr;
}
const std::pair<std::string, std::vector<float>>* find_path(
    std::span<const std::pair<std::string, std::vector<float>>> list, const std::string& path) {
  for (const auto& entry : list)
    if (entry.first == path) return &entry;
  return nullptr;
}

std::expected<Fitted, Unshown> waveform_png(std::span<const float> peaks) {
  if (peaks.empty() || !ingest::vips_ready()) return std::unexpected(Unshown{});
  const std::vector<std::uint8_t> pixels = waveform(peaks);
  // This constructor borrows the pixels instead of copying them. The vector must stay alive and
  // unchanged until encoding is done, which its declaration ahead of the image ensures.
  Image image(vips_image_new_from_memory(pixels.data(), pixels.size(), kWaveWidth, kWaveHeight, 4,
                                         VIPS_FORMAT_UCHAR));
  if (!image) {
    vips_error_clear();
    return std::unexpected(Unshown{});
  }
  // Raw memory carries no colour meaning; the sRGB label makes the encoder treat the four bands as
  // RGB with alpha.
  image = then(std::move(image), [](VipsImage* in, VipsImage** out) {
    return vips_copy(in, out, "interpretation", VIPS_INTERPRETATION_sRGB, nullptr);
  });
  auto png = image ? encoded(image.get(), false) : std::nullopt;
  if (!png) return std::unexpected(Unshown{});
  return Fitted{std::move(*png), "image/png", kWaveWidth, kWaveHeight};
}

}  // namespace

// Each started group of three bytes costs four characters: 0 bytes cost 0, 1 to 3 cost 4, and 4
// cost 8.
std::int64_t base64_cost(std::size_t n) { return 4 * static_cast<std::int64_t>((n + 2) / 3); }

// A cost equal to what remains still fits: with 100 left, 75 bytes cost 100 and pass, while 76
// cost 104 and are refused. A refusal takes nothing from the remainder but closes the budget for
// smaller pictures too. The "data:" prefix is not counted.
bool Budget::charge(std::size_t bytes) {
  const std::int64_t cost = base64_cost(bytes);
  if (exhausted || cost > remaining) {
    exhausted = true;
    return false;
  }
  remaining -= cost;
  return true;
}

std::string data_uri(std::string_view bytes, std::string_view mime) {
  std::string out = "data:";
  out.append(mime).append(";base64,");
  out.reserve(out.size() + static_cast<std::size_t>(base64_cost(bytes.size())));
  std::size_t i = 0;
  // Three bytes form 24 bits, cut from the top into four 6-bit indexes into the alphabet: "Man"
  // becomes "TWFu".
  for (; i + 3 <= bytes.size(); i += 3) {
    const std::uint32_t v = static_cast<unsigned char>(bytes[i]) << 16 |
                            static_cast<unsigned char>(bytes[i + 1]) << 8 |
                            static_cast<unsigned char>(bytes[i + 2]);
    for (int shift : {18, 12, 6, 0}) out += kAlphabet[v >> shift & 63];
  }
  // One byte left gives two characters and "==", two give three and "=". A lone "M" (0x4D) gives
  // indexes 19 and 16, hence "TQ==".
  if (const std::size_t left = bytes.size() - i; left != 0) {
    std::uint32_t v = static_cast<unsigned char>(bytes[i]) << 16;
    if (left == 2) v |= static_cast<unsigned char>(bytes[i + 1]) << 8;
    out += kAlphabet[v >> 18 & 63];
    out += kAlphabet[v >> 12 & 63];
    out += left == 2 ? kAlphabet[v >> 6 & 63] : '=';
    out += '=';
  }
  return out;
}

std::optional<Fitted> shrink(VipsImage* source, std::uint32_t box_height, bool as_jpeg) {
  const auto w = static_cast<std::uint32_t>(source->Xsize);
  const auto h = static_cast<std::uint32_t>(source->Ysize);
  // The smart pointer gives up one reference when it ends, so it gets its own and the caller's
  // image survives.
  Image image(VIPS_IMAGE(g_object_ref(source)));
  if (w > kBoxWidth || h > box_height) {
    // The tighter side decides: 2000 × 1000 in a box 921 high has ratios 0.366 and 0.921, so it
    // becomes 732 × 366.
    const double r =
        std::min(static_cast<double>(kBoxWidth) / w, static_cast<double>(box_height) / h);
    // A very thin picture would otherwise round to nothing: 10000 × 1 scales its height to 0.07,
    // which is raised to 1.
    const int tw = std::max(1, static_cast<int>(std::lround(w * r)));
    const int th = std::max(1, static_cast<int>(std::lround(h * r)));
    image = then(std::move(image), [&](VipsImage* in, VipsImage** out) {
      // Each axis gets its own factor because rounding moves the two sides by different shares. A
      // gap of 0.0 turns off the quick box shrink that would otherwise run ahead of the cubic
      // kernel.
      return vips_resize(in, out, static_cast<double>(tw) / w, "vscale",
                         static_cast<double>(th) / h, "kernel", VIPS_KERNEL_CUBIC, "gap", 0.0,
                         nullptr);
    });
    // The scale is rounded by the library; the size asked for is the size given.
    if (image && (image->Xsize != tw || image->Ysize != th)) {
      // Placed at the top left, a surplus row or column is cut off and a lacking one is filled by
      // repeating the edge pixel.
      image = then(std::move(image), [&](VipsImage* in, VipsImage** out) {
        return vips_embed(in, out, 0, 0, tw, th, "extend", VIPS_EXTEND_COPY, nullptr);
      });
    }
  }
  // Colours are converted after scaling, when fewer pixels are left to convert.
  image = displayable(std::move(image));
  if (!image) return std::nullopt;
  auto bytes = encoded(image.get(), as_jpeg);
  if (!bytes) return std::nullopt;
  return Fitted{std::move(*bytes), as_jpeg ? "image/jpeg" : "image/png",
                static_cast<std::uint32_t>(image->Xsize), static_cast<std::uint32_t>(image->Ysize)};
}

std::expected<Fitted, Unshown> fit(std::string_view bytes, std::uint32_t box_height) {
  constexpr Unshown kUnreadable{Unshown::Why::Unreadable, std::nullopt};
  const auto format = recognise(bytes);
  if (!format) {
    if (auto brand = unsupported_brand(bytes))
      return std::unexpected(Unshown{Unshown::Why::Unsupported, std::move(brand)});
    return std::unexpected(kUnreadable);
  }
  // Refused before opening, since open() could only fail and the reason would then read as an
  // unreadable file.
  if (*format == Format::Dds) return std::unexpected(Unshown{Unshown::Why::Unsupported, "DDS"});
  // A recognised AVIF that no decoder here reads is a format the report cannot show.
  const Unshown undecoded =
      *format == Format::Avif ? Unshown{Unshown::Why::Unsupported, "AVIF"} : kUnreadable;
  Image image = opened(*format, bytes);
  if (!image) return std::unexpected(undecoded);
  const auto width = static_cast<std::uint32_t>(image->Xsize);
  const auto height = static_cast<std::uint32_t>(image->Ysize);
  Fitted as_given{std::string(bytes), std::string(mime_of(*format)), width, height};
  // A picture that is shrunk is decoded by the shrinking; one kept as it is, or kept after
  // a shrink that failed, is decoded once to be sure it can be.
  switch (*format) {
    case Format::Png:
    case Format::Jpeg: {
      // With the quarter added the limits are 915 wide and 1151 high for media, or 1298 for pages.
      // A PNG of 900 × 1100 therefore stays as it is, although it exceeds the box.
      if (width > kBoxWidth + kBoxWidth / 4 || height > box_height + box_height / 4) {
        auto smaller = shrink(image.get(), box_height, *format == Format::Jpeg);
        // When shrinking does not save bytes the original is returned with its own size, without
        // another decode, because encoding the smaller copy has already read it.
        if (smaller) return smaller->bytes.size() < bytes.size() ? std::move(*smaller) : as_given;
      }
      if (!decodes(image.get())) return std::unexpected(undecoded);
      return as_given;
    }
    // These are not measured against the box, so a large one is charged at its full length.
    case Format::Gif:
    case Format::Webp:
      if (!decodes(image.get())) return std::unexpected(undecoded);
      return as_given;
    // Also applies to pictures that fit the box already: shrink() then skips the scaling and only
    // converts to PNG.
    default: {
      auto png = shrink(image.get(), box_height, false);
      if (!png) return std::unexpected(undecoded);
      return std::move(*png);
    }
  }
}

std::vector<std::uint8_t> waveform(std::span<const float> peaks) {
  // All zero means fully transparent, so only painted columns need writing.
  std::vector<std::uint8_t> pixels(std::size_t{kWaveWidth} * kWaveHeight * 4, 0);
  if (peaks.empty()) return pixels;
  const std::size_t n = peaks.size();
  for (std::size_t x = 0; x < kWaveWidth; ++x) {
    // Spreads n peaks over 732 columns: 366 peaks fill two columns each, and of 1464 every second
    // one is used. The index stays below n because x stays below the width.
    const float peak = peaks[x * n / kWaveWidth];
    // NaN is handled first because clamp would let it through, and converting it to an integer
    // further down is undefined.
    const double value = std::isnan(peak) ? 0.0 : std::clamp(static_cast<double>(peak), 0.0, 1.0);
    // The middle is at 60, so a full peak covers rows 2 to 117 and leaves a margin of two at each
    // edge. The floor of 0.5 keeps silence visible as a line over rows 59 and 60.
    const double h = std::max(value * 58.0, 0.5);
    const auto top = static_cast<std::int64_t>(std::floor(60.0 - h));
    const auto bottom =
        std::min<std::int64_t>(static_cast<std::int64_t>(std::ceil(60.0 + h)), kWaveHeight);
    for (std::int64_t y = std::max<std::int64_t>(top, 0); y < bottom; ++y) {
      std::uint8_t* p = &pixels[(static_cast<std::size_t>(y) * kWaveWidth + x) * 4];
      p[0] = 0x4a;
      p[1] = 0x45;
      p[2] = 0x3d;
      p[3] = 0xff;
    }
  }
  return pixels;
}

std::optional<std::string> read_whole(const std::string& path) {
  std::unique_ptr<std::FILE, int (*)(std::FILE*)> file(std::fopen(path.c_str(), "rb"), std::fclose);
  if (!file) return std::nullopt;
  std::string out;
  char buffer[65536];
  std::size_t n = 0;
  while ((n = std::fread(buffer, 1, sizeof buffer, file.get())) > 0) out.append(buffer, n);
  // A read of zero bytes means either the end or an error. Without this test a file that failed
  // halfway would be returned as if whole. An empty file gives an empty string, which fit()
  // reports as unreadable.
  if (std::ferror(file.get())) return std::nullopt;
  return out;
}

void Pictures::renders(std::span<const store::Candidate* const> candidates,
                       std::span<const std::pair<std::string, std::string>> stills,
                       std::span<const std::pair<std::string, std::vector<float>>> analyses,
                       bool primary, Budget& budget) {
  using store::model::MediaKind;
  constexpr Unshown kUnreadable{Unshown::Why::Unreadable, std::nullopt};
  constexpr Unshown kOverBudget{Unshown::Why::OverBudget, std::nullopt};
  // The items of this pass that get a render, in order; a sound without an analysis and a
  // video without a still get none.
  struct Job {
    // Jobs hold pointers into the caller's candidates, stills and analyses, all of which outlive
    // the call.
    const store::Candidate* candidate;
    const store::MediaItem* item;
    std::string_view kind;
    // At most one of the two is set. With both null, make() reads the item's picture from disk.
    const std::vector<float>* peaks = nullptr;
    const std::string* still = nullptr;
  };
  std::vector<Job> jobs;
  for (const store::Candidate* c : candidates) {
    for (const store::MediaItem& m : c->media) {
      if ((m.role == store::model::MediaRole::Primary) != primary) continue;
      if (m.kind == MediaKind::Image) {
        jobs.push_back({c, &m, "image"});
      } else if (m.kind == MediaKind::Audio) {
        if (const auto* analysis = find_path(analyses, m.path))
          jobs.push_back({c, &m, "audio", &analysis->second});
      } else if (m.kind == MediaKind::Video) {
        if (const auto* still = find_path(stills, m.path))
          jobs.push_back({c, &m, "video", nullptr, &still->second});
      }
    }
  }
  // Decoding and shrinking are the long part: a few pictures at a time, each on its own,
  // ahead of the charging, which stays in order.
  std::vector<std::expected<Fitted, Unshown>> made(jobs.size(), std::unexpected(kUnreadable));
  // Runs on several threads at once, so it only reads shared data and returns its result. A
  // preview is preferred to the item's own file, but an item marked missing is not read even when
  // it has one.
  auto make = [&](const Job& job) -> std::expected<Fitted, Unshown> {
    if (job.peaks) return waveform_png(*job.peaks);
    if (job.still) return fit(*job.still, kMediaBoxHeight);
    const std::string& path = job.item->preview ? *job.item->preview : job.item->path;
    if (path.empty() || job.item->missing) return std::unexpected(kUnreadable);
    const auto bytes = read_whole(path);
    if (!bytes) return std::unexpected(kUnreadable);
    return fit(*bytes, kMediaBoxHeight);
  };
  // The counter hands each index to exactly one thread, and each thread writes only that slot of
  // `made`, so no lock is needed.
  std::atomic<std::size_t> next = 0;
  auto work = [&] {
    for (std::size_t k; (k = next++) < jobs.size();) made[k] = make(jobs[k]);
  };
  // The calling thread works too, so at most three helpers join it, and never more than jobs less
  // one: two jobs on eight cores start one. hardware_concurrency() may return 0, which the clamp
  // turns into no helpers.
  const std::size_t helpers =
      std::min<std::size_t>(jobs.size() > 1 ? jobs.size() - 1 : 0,
                            std::clamp<std::size_t>(std::thread::hardware_concurrency(), 1, 4) - 1);
  std::vector<std::thread> threads;
  for (std::size_t t = 0; t < helpers; ++t) threads.emplace_back(work);
  work();
  // Joining must come before `made` is read, and before the locals the threads refer to go out of
  // scope.
  for (auto& t : threads) t.join();

  // Once one picture is refused, the later ones are refused too, even those already made. A
  // picture that could not be made costs nothing.
  for (std::size_t k = 0; k < jobs.size(); ++k) {
    const Job& job = jobs[k];
    Render r{std::unexpected(kOverBudget), std::string(job.kind)};
    if (budget.exhausted) {
      // Over budget however it came out.
    } else if (!made[k]) {
      r.picture = std::unexpected(made[k].error());
    } else if (budget.charge(made[k]->bytes.size())) {
      r.picture = data_uri(made[k]->bytes, made[k]->mime);
    }
    const kernel::CandidateId& id = job.candidate->id;
    // Entries persist between passes, so a second pass appends behind the first. The order matters
    // because member() shows a candidate's first render large and the others as thumbnails.
    auto entry = std::find_if(by_candidate.begin(), by_candidate.end(),
                              [&](const auto& e) { return e.first == id; });
    if (entry == by_candidate.end())
      by_candidate.emplace_back(id, std::vector<Render>{std::move(r)});
    else
      entry->second.push_back(std::move(r));
  }
}

}  // namespace parimonde::exporting
