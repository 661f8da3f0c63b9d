/*
 * Checks the pixel work beneath the recogniser: decoding to RGB, Lanczos scaling, detection's
 * input and the cutting of boxes. Decoding is fed pictures encoded by libvips and cairo, whose
 * pixels are known. Scaling and cutting are compared with plain versions written here, and the
 * comparison is exact, so a change in the order or precision of the float sums on either side can
 * fail a test. The random generators have fixed seeds, which makes a failing round repeatable.
 */
#include <gtest/gtest.h>

#include <vips/vips.h>

#include <algorithm>
#include <cmath>
#include <numbers>
#include <random>

#include <cairo.h>
#include <fmt/format.h>

#include "ingest/pictures/ocr_pipeline.hpp"
#include "ingest/pictures/picture.hpp"
#include "ingest/pictures/resample.hpp"
#include "ingest/tests/rendered_text.hpp"

namespace parimonde::ingest {
namespace {

// A 4 × 2 picture, left half red and right half blue, saved by libvips in `suffix`'s format.
std::string saved(const char* suffix) {
  // A static, so libvips is started on the first call only.
  static const bool ready = VIPS_INIT("test") == 0;
  EXPECT_TRUE(ready);
  std::vector<std::uint8_t> px;
  for (int y = 0; y < 2; ++y)
    for (int x = 0; x < 4; ++x)
      for (std::uint8_t v :
           x < 2 ? std::array<std::uint8_t, 3>{255, 0, 0} : std::array<std::uint8_t, 3>{0, 0, 255})
        px.push_back(v);
  // libvips does not copy this memory: px has to outlive the image, and does, as the image is
  // released further down.
  VipsImage* image = vips_image_new_from_memory(px.data(), px.size(), 4, 2, 3, VIPS_FORMAT_UCHAR);
  void* buf = nullptr;
  std::size_t size = 0;
  // The suffix picks the saver and may carry options in brackets, such as Q=100. The closing
  // nullptr ends the variable argument list. The buffer comes from GLib's allocator, hence g_free
  // once the bytes are copied out.
  const int failed = vips_image_write_to_buffer(image, suffix, &buf, &size, nullptr);
  g_object_unref(image);
  EXPECT_EQ(failed, 0) << suffix << ": " << vips_error_buffer();
  std::string out(static_cast<const char*>(buf), size);
  g_free(buf);
  return out;
}

// The CRC-32 that PNG chunks carry, worked bit by bit from the low end: it starts from all ones
// and is inverted at the end. It is needed to make an altered header valid again.
std::uint32_t crc32(std::string_view bytes) {
  std::uint32_t c = 0xFFFFFFFFu;
  for (unsigned char b : bytes) {
    c ^= b;
    for (int k = 0; k < 8; ++k) c = c & 1 ? (c >> 1) ^ 0xEDB88320u : c >> 1;
  }
  return ~c;
}

// Writes over four bytes already in the string, highest first: 40000 is 0x9C40 and becomes 00 00
// 9C 40. The string must reach at least to at + 4.
void put_be(std::string& s, std::size_t at, std::uint32_t v) {
  for (int k = 0; k < 4; ++k) s[at + k] = static_cast<char>(v >> (24 - 8 * k));
}

// Thresholds rather than exact values, because JPEG is lossy even at its top quality. The 24 bytes
// are 4 × 2 pixels of three channels: byte 0 is the red of the first pixel and byte 23 the blue of
// the last.
TEST(Picture, DecodesEveryKindByItsSignature) {
  for (const char* suffix : {".png", ".jpg[Q=100]", ".gif", ".tif", ".webp[lossless]", ".bmp"}) {
    const auto picture = decode_rgb(saved(suffix));
    ASSERT_TRUE(picture.has_value()) << suffix;
    EXPECT_EQ(picture->width, 4u) << suffix;
    EXPECT_EQ(picture->height, 2u) << suffix;
    ASSERT_EQ(picture->rgb.size(), 24u) << suffix;
    EXPECT_GT(picture->rgb[0], 200) << suffix;   // red on the left
    EXPECT_GT(picture->rgb[23], 200) << suffix;  // blue on the right
  }
  // libvips can be built to load SVG and PDF, yet neither counts as a picture here.
  EXPECT_FALSE(decode_rgb("<svg xmlns='http://www.w3.org/2000/svg'/>").has_value());
  EXPECT_FALSE(decode_rgb("%PDF-1.4").has_value());
  EXPECT_FALSE(decode_rgb("").has_value());
}

// Random pixels in random sizes, taller and shorter than a strip of decoding, come back
// exactly from every lossless format, in colour and in grey.
TEST(Picture, LosslessPicturesDecodeToTheirPixels) {
  // Started as the program starts it: with the operation cache on, a later picture drawn at
  // the address of an earlier one was saved as the earlier one.
  ASSERT_TRUE(vips_ready());
  std::mt19937 random(44);
  for (int round = 0; round < 12; ++round) {
    const int width = std::uniform_int_distribution(1, 90)(random);
    const int height = std::uniform_int_distribution(1, 300)(random);
    // Every third round is grey, with one byte to a pixel.
    const int bands = round % 3 == 2 ? 1 : 3;
    std::vector<std::uint8_t> px(static_cast<std::size_t>(width) * height * bands);
    for (auto& v : px) v = static_cast<std::uint8_t>(random());
    // The image borrows px, which stays unchanged until the image is released at the end of the
    // round.
    VipsImage* image =
        vips_image_new_from_memory(px.data(), px.size(), width, height, bands, VIPS_FORMAT_UCHAR);
    for (const char* suffix : {".png", ".tif", ".webp[lossless]", ".bmp"}) {
      if (bands == 1 && std::string_view(suffix) == ".webp[lossless]") continue;  // always colour
      SCOPED_TRACE(fmt::format("{} × {} in {} band(s), {}", width, height, bands, suffix));
      void* buf = nullptr;
      std::size_t size = 0;
      ASSERT_EQ(vips_image_write_to_buffer(image, suffix, &buf, &size, nullptr), 0)
          << vips_error_buffer();
      const std::string bytes(static_cast<const char*>(buf), size);
      g_free(buf);
      const auto picture = decode_rgb(bytes);
      ASSERT_TRUE(picture.has_value());
      EXPECT_EQ(picture->width, static_cast<std::uint32_t>(width));
      EXPECT_EQ(picture->height, static_cast<std::uint32_t>(height));
      // What decoding must give: three channels whatever was saved, so a grey value is repeated
      // three times.
      std::vector<std::uint8_t> rgb;
      for (std::size_t i = 0; i < px.size(); i += bands)
        for (int c = 0; c < 3; ++c) rgb.push_back(px[i + (bands == 1 ? 0 : c)]);
      EXPECT_EQ(picture->rgb, rgb);
    }
    g_object_unref(image);
  }
}

TEST(Picture, TransparencyLiesOverWhite) {
  // A new cairo surface is zero throughout, colour as well as alpha. Simply dropping the alpha
  // would therefore turn the clear part black, which is what the check on the last byte rules out.
  cairo_surface_t* s = cairo_image_surface_create(CAIRO_FORMAT_ARGB32, 4, 4);  // all clear
  cairo_t* cr = cairo_create(s);
  cairo_set_source_rgb(cr, 0, 0, 0);
  cairo_rectangle(cr, 0, 0, 1, 1);
  cairo_fill(cr);
  cairo_destroy(cr);
  const std::string png = testing::png_bytes(s);
  cairo_surface_destroy(s);
  const auto picture = decode_rgb(png);
  ASSERT_TRUE(picture.has_value());
  EXPECT_EQ(picture->rgb[0], 0);        // the black corner
  EXPECT_EQ(picture->rgb.back(), 255);  // clear becomes white
}

TEST(Picture, RefusesWhatWouldTakeTooMuchMemory) {
  // A real 2 × 2 PNG, so that everything but the claimed size is well formed.
  std::string png = testing::rendered_text({}, {.width = 2, .height = 2});
  // Claim 40000 × 40000 pixels in the header, with its checksum mended.
  put_be(png, 16, 40000);
  // After the 8-byte signature and the 4-byte length, the header chunk's type is at 12, its width
  // at 16, its height at 20 and its checksum at 29.
  put_be(png, 20, 40000);
  // The checksum covers the 4-byte type and 13 bytes of data, which is 17 bytes from offset 12.
  // Left as it was, it would give a decoder another reason to fail and the test would not show
  // that the size is refused. As RGB the claimed picture would take 4.8 GB.
  put_be(png, 29, crc32(std::string_view(png).substr(12, 17)));
  EXPECT_FALSE(decode_rgb(png).has_value());
}

TEST(Lanczos3, SizesAndFlatColour) {
  RgbPicture flat{3, 2, std::vector<std::uint8_t>(18, 77)};
  // The weights of each output pixel add up to one, so a flat picture must stay at 77 right up to
  // its edges, where part of the kernel falls outside.
  const RgbPicture up = lanczos3(flat, 10, 7);
  EXPECT_EQ(up.width, 10u);
  EXPECT_EQ(up.height, 7u);
  EXPECT_EQ(up.rgb, std::vector<std::uint8_t>(10 * 7 * 3, 77));
  const RgbPicture down = lanczos3(up, 2, 1);
  EXPECT_EQ(down.rgb, std::vector<std::uint8_t>(6, 77));
  // At an unchanged size each output pixel lies on an input pixel's centre, where the kernel is
  // one at its middle and zero at the other whole steps, so the bytes come back as they were.
  EXPECT_EQ(lanczos3(flat, 3, 2).rgb, flat.rgb);

  // A step rings a little on both sides, as Lanczos does and a linear filter does not.
  RgbPicture step{8, 1, {}};
  for (int x = 0; x < 8; ++x)
    for (int c = 0; c < 3; ++c) step.rgb.push_back(x < 4 ? 50 : 200);
  const RgbPicture wide = lanczos3(step, 32, 1);
  const auto [lo, hi] = std::ranges::minmax(wide.rgb);
  EXPECT_LT(lo, 50);
  EXPECT_GT(hi, 200);
}

// Lanczos-3 value by value: each output's taps and weights found on their own, each
// channel summed tap by tap across, then down, and rounded half away from zero.
RgbPicture lanczos_plainly(const RgbPicture& in, std::uint32_t width, std::uint32_t height) {
  // The run of input pixels that feeds one output pixel: weights[k] belongs to input pixel first +
  // k.
  struct Tap {
    std::int64_t first = 0;
    std::vector<float> weights;
  };
  const auto taps = [](std::uint32_t from, std::uint32_t to) {
    // The ratio is input pixels per output pixel. Scaling down widens the kernel by it, so that
    // every input pixel is weighed in; scaling up leaves the kernel three pixels to a side. From 8
    // to 32 the ratio is 0.25, the support 3 and the most taps 7; from 10 to 2 they are 5, 15 and
    // 31.
    const float ratio = static_cast<float>(from) / static_cast<float>(to);
    const float stretch = std::max(ratio, 1.0f), support = 3.0f * stretch;
    const auto most = static_cast<std::size_t>(std::ceil(support)) * 2 + 1;
    // The value at zero is the limit, given apart because the formula would divide zero by zero.
    const auto sinc = [](float x) {
      return x == 0.0f ? 1.0f
                       : std::sin(x * std::numbers::pi_v<float>) / (x * std::numbers::pi_v<float>);
    };
    std::vector<Tap> out(to);
    for (std::uint32_t o = 0; o < to; ++o) {
      // Pixels are measured at their centres. From 8 to 32, output 0 has its centre at 0.125, so
      // its taps start at 0 after clamping and end before 4; input 3 lies 3.375 away, past the
      // kernel, and weighs nothing.
      const float centre = (static_cast<float>(o) + 0.5f) * ratio;
      out[o].first = std::max<std::int64_t>(static_cast<std::int64_t>(std::floor(centre - support)), 0);
      const std::int64_t last =
          std::min<std::int64_t>(static_cast<std::int64_t>(std::ceil(centre + support)), from);
      float sum = 0;
      for (std::int64_t i = out[o].first; i < last && out[o].weights.size() < most; ++i) {
        const float x = (static_cast<float>(i) + 0.5f - centre) / stretch;
        out[o].weights.push_back(std::abs(x) < 3.0f ? sinc(x) * sinc(x / 3.0f) : 0.0f);
        sum += out[o].weights.back();
      }
      // Brings the weights back to a sum of one. Near an edge some taps are cut off, and without
      // this the picture would change in brightness there.
      if (sum != 0.0f)
        for (float& w : out[o].weights) w /= sum;
    }
    return out;
  };
  const auto across = taps(in.width, width), down = taps(in.height, height);
  // Kept as floats between the two passes: values that ring below 0 or above 255 must reach the
  // second pass unrounded and unclamped, or the result would differ.
  std::vector<float> mid(static_cast<std::size_t>(width) * in.height * 3);
  for (std::uint32_t y = 0; y < in.height; ++y)
    for (std::uint32_t x = 0; x < width; ++x)
      for (int c = 0; c < 3; ++c) {
        float sum = 0;
        for (std::size_t k = 0; k < across[x].weights.size(); ++k)
          sum += across[x].weights[k] *
                 static_cast<float>(in.rgb[(y * in.width + across[x].first + k) * 3 + c]);
        mid[(static_cast<std::size_t>(y) * width + x) * 3 + c] = sum;
      }
  RgbPicture out{width, height, std::vector<std::uint8_t>(static_cast<std::size_t>(width) * height * 3)};
  for (std::uint32_t y = 0; y < height; ++y)
    for (std::size_t i = 0; i < static_cast<std::size_t>(width) * 3; ++i) {
      float sum = 0;
      for (std::size_t k = 0; k < down[y].weights.size(); ++k)
        sum += down[y].weights[k] * mid[(down[y].first + k) * width * 3 + i];
      // Clamped before the cast, since a value outside 0 to 255 would not fit in a byte.
      out.rgb[y * width * 3 + i] =
          static_cast<std::uint8_t>(std::lround(std::clamp(sum, 0.0f, 255.0f)));
    }
  return out;
}

RgbPicture noise(std::mt19937& random, std::uint32_t width, std::uint32_t height) {
  RgbPicture p{width, height, std::vector<std::uint8_t>(static_cast<std::size_t>(width) * height * 3)};
  // Mostly white with dark marks, as pages are, so that the sums ring past both ends.
  for (auto& v : p.rgb) v = random() % 4 ? 255 : static_cast<std::uint8_t>(random());
  return p;
}

// Scaled up and down to random sizes, noise comes out byte for byte as scaled value by value;
// and detection's input is each scaled byte normalised by its channel's mean and spread, in
// blue, green, red order.
TEST(Lanczos3, ScalesAsValueByValue) {
  std::mt19937 random(3);
  const auto size = [&](std::uint32_t lo, std::uint32_t hi) {
    return std::uniform_int_distribution<std::uint32_t>(lo, hi)(random);
  };
  for (int round = 0; round < 30; ++round) {
    const RgbPicture p = noise(random, size(1, 150), size(1, 150));
    const std::uint32_t w = size(1, 300), h = size(1, 300);
    SCOPED_TRACE(fmt::format("{} × {} to {} × {}", p.width, p.height, w, h));
    EXPECT_EQ(lanczos3(p, w, h).rgb, lanczos_plainly(p, w, h).rgb);
  }
  for (const auto [w, h] : {std::pair{1000u, 1000u}, {50u, 20u}, {1700u, 900u}}) {
    SCOPED_TRACE(fmt::format("detection's input for {} × {}", w, h));
    const RgbPicture p = noise(random, w, h);
    // The size detection chose is read back from the input's shape, batch, channels, height and
    // width, so this checks the values at that size but not the choice of it.
    const LineInput input = OcrPipeline::detection_input(p);
    ASSERT_EQ(input.shape.size(), 4u);
    const auto dh = static_cast<std::uint32_t>(input.shape[2]);
    const auto dw = static_cast<std::uint32_t>(input.shape[3]);
    const RgbPicture scaled = lanczos_plainly(p, dw, dh);
    const float mean[3] = {0.485f, 0.456f, 0.406f}, spread[3] = {0.229f, 0.224f, 0.225f};
    // The values lie plane after plane, while the picture's bytes are interleaved. Plane 0 takes
    // byte 3i + 2, the blue one, and plane 2 takes byte 3i, the red one.
    std::vector<float> expected(3 * static_cast<std::size_t>(dw) * dh);
    for (std::size_t i = 0; i < static_cast<std::size_t>(dw) * dh; ++i)
      for (int c = 0; c < 3; ++c)
        expected[c * dw * dh + i] = (scaled.rgb[3 * i + 2 - c] / 255.0f - mean[c]) / spread[c];
    EXPECT_EQ(input.values, expected);
  }
}

// Sample by sample, as the cut is defined: each sample's place along both sides of the box
// worked out on its own, read from the picture's bytes.
std::vector<float> sampled_plainly(const RgbPicture& p, const Box& b, float across, float down,
                                   bool turned, std::uint32_t w, std::uint32_t h) {
  // How far one output sample steps along the box. When turned, the output's width runs down the
  // box and its height across it, so the two sides change places.
  const float sx = (turned ? down : across) / static_cast<float>(w);
  const float sy = (turned ? across : down) / static_cast<float>(h);
  // When shrinking, an output sample averages n × n points, with n held between 1 and 4. A box 200
  // across and 20 down cut to 100 × 20 has steps of 2 and 1, so n is 2 and four points are
  // averaged.
  const int n = std::clamp(static_cast<int>(std::ceil(std::max(sx, sy))), 1, 4);
  // Places point i of output sample t at the middle of its share of the step. With n = 2 and a
  // step of 2, sample 0 looks at 0.5 and 1.5.
  const auto along = [&](std::uint32_t t, int i, float scale) {
    return (static_cast<float>(t) + (static_cast<float>(i) + 0.5f) / n) * scale;
  };
  const auto value = [&](std::uint32_t x, std::uint32_t y, int c) -> float {
    return p.rgb[(static_cast<std::size_t>(y) * p.width + x) * 3 + c];
  };
  std::vector<float> out(3 * static_cast<std::size_t>(w) * h);
  for (std::uint32_t ty = 0; ty < h; ++ty)
    for (std::uint32_t tx = 0; tx < w; ++tx) {
      float sum[3] = {0, 0, 0};
      for (int j = 0; j < n; ++j)
        for (int i = 0; i < n; ++i) {
          const float e = along(tx, i, sx), f = along(ty, j, sy);
          // Fractions of the way along the box's top and left sides. When turned, the output's
          // first row and column start from the corner b[1] and run down the box, which is a
          // quarter turn.
          const float u = (turned ? across - f : e) / across, v = (turned ? e : f) / down;
          // Built from three corners, so the box is taken to be a parallelogram and b[2] is not
          // read. The half taken off moves from pixel edges to pixel centres: position 0.5 is the
          // middle of pixel 0.
          const Point at{b[0].x + u * (b[1].x - b[0].x) + v * (b[3].x - b[0].x) - 0.5f,
                         b[0].y + u * (b[1].y - b[0].y) + v * (b[3].y - b[0].y) - 0.5f};
          // Points outside the picture take the nearest edge pixel. The next pixel over is held to
          // the last row and column as well, so the blend does not read past the end.
          const float cx = std::clamp(at.x, 0.0f, static_cast<float>(p.width - 1));
          const float cy = std::clamp(at.y, 0.0f, static_cast<float>(p.height - 1));
          const auto x0 = static_cast<std::uint32_t>(cx), y0 = static_cast<std::uint32_t>(cy);
          const std::uint32_t x1 = std::min(x0 + 1, p.width - 1), y1 = std::min(y0 + 1, p.height - 1);
          const float wx = cx - static_cast<float>(x0), wy = cy - static_cast<float>(y0);
          for (int c = 0; c < 3; ++c) {
            // Blended across first and then down; the other order could differ in the last bit,
            // and the comparison is exact.
            const float top = value(x0, y0, c) + (value(x1, y0, c) - value(x0, y0, c)) * wx;
            const float bottom = value(x0, y1, c) + (value(x1, y1, c) - value(x0, y1, c)) * wx;
            sum[c] += top + (bottom - top) * wy;
          }
        }
      // The mean of the n × n points, stored plane by plane in the picture's own channel order and
      // still on the 0 to 255 scale.
      for (int c = 0; c < 3; ++c)
        out[c * static_cast<std::size_t>(w) * h + static_cast<std::size_t>(ty) * w + tx] =
            sum[c] / static_cast<float>(n * n);
    }
  return out;
}

// Boxes square to the picture, tilted and turned, inside it and over its edges, scaled up
// and down, cut exactly as sample by sample.
TEST(SampleBox, CutsAsSampleBySampleOverRandomBoxes) {
  std::mt19937 random(7);
  const auto uniform = [&](float lo, float hi) {
    return std::uniform_real_distribution<float>(lo, hi)(random);
  };
  for (int round = 0; round < 60; ++round) {
    RgbPicture p{static_cast<std::uint32_t>(uniform(8, 120)),
                 static_cast<std::uint32_t>(uniform(8, 120)), {}};
    p.rgb.resize(static_cast<std::size_t>(p.width) * p.height * 3);
    for (auto& v : p.rgb) v = static_cast<std::uint8_t>(random());
    // Sides of up to 1.3 times the picture, from a start that may be 10 pixels before its edge,
    // make many boxes hang over.
    const float across = uniform(2, 1.3f * static_cast<float>(p.width));
    const float down = uniform(2, 1.3f * static_cast<float>(p.height));
    const Point from{uniform(-10, static_cast<float>(p.width)),
                     uniform(-10, static_cast<float>(p.height))};
    // Whole-pixel corners keep a square box square, as detected boxes are.
    const bool square = round % 3 != 2;
    const float angle = square ? 0.0f : uniform(-0.3f, 0.3f);
    // The second direction is the first turned by a quarter, so the tilted boxes keep right
    // angles.
    const Point along{std::cos(angle), std::sin(angle)}, side{-along.y, along.x};
    const auto corner = [&](float u, float v) {
      Point c{from.x + u * along.x + v * side.x, from.y + u * along.y + v * side.y};
      if (square) c = {std::round(c.x), std::round(c.y)};
      return c;
    };
    const Box box{corner(0, 0), corner(across, 0), corner(across, down), corner(0, down)};
    // Turning goes by fours and squareness by threes, so the four combinations of the two come
    // round within twelve rounds.
    const bool turned = round % 4 == 3;
    const auto w = static_cast<std::uint32_t>(uniform(1, 200));
    const auto h = static_cast<std::uint32_t>(uniform(1, 64));
    SCOPED_TRACE(fmt::format("round {}: {} × {} picture, {} × {} box at ({}, {}), {} turned {}, "
                             "cut to {} × {}",
                             round, p.width, p.height, across, down, from.x, from.y, angle,
                             turned, w, h));
    std::vector<float> cut;
    sample_box(p, box, across, down, turned, w, h, cut);
    EXPECT_EQ(cut, sampled_plainly(p, box, across, down, turned, w, h));
  }
}

}  // namespace
}  // namespace parimonde::ingest
