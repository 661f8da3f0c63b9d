// Report pictures: what `fit` keeps, shrinks, re-encodes or refuses for pictures made here,
// the budget they are charged to, and the waveform of a sound's peaks.
#include "export/pictures.hpp"

#include <vips/vips.h>

#include <gtest/gtest.h>

#include <fstream>
#include <string>

#include "export/tests/png_bytes.hpp"
#include "ingest/picture.hpp"
#include "support/testing/temp_folder.hpp"

namespace parimonde::exporting {
namespace {

using Why = Unshown::Why;
using testing::png_claiming;

// A picture of noise (so that it does not compress away) encoded by `format`; with `block`,
// noise in squares of that many pixels.
std::string made(int width, int height, const char* format, int quality = 90, int pages = 1,
                 int block = 1) {
  // Noise is made in one band, joined to three and encoded. The checks are EXPECT_ rather than
  // ASSERT_ because a fatal assertion returns void, which a helper returning a string cannot do.
  EXPECT_TRUE(ingest::vips_ready());
  VipsImage* fine = nullptr;
  // The noise is made `block` times too small and zoomed back, so both sides should be multiples
  // of `block`: 2000 x 1000 in blocks of 8 starts as 250 x 125. Pages are stacked downwards, so
  // two pages of 1200 x 1000 are one image of 1200 x 2000.
  EXPECT_EQ(vips_gaussnoise(&fine, width / block, height * pages / block, "sigma", 60.0, nullptr),
            0);
  VipsImage* noise = nullptr;
  EXPECT_EQ(vips_zoom(fine, &noise, block, block, nullptr), 0);
  // The zoomed image holds its own reference to its input, so this one can be dropped before any
  // pixel is computed.
  g_object_unref(fine);
  VipsImage* bands = nullptr;
  // The same noise fills all three bands, so the picture is grey but is stored as colour.
  VipsImage* three[3] = {noise, noise, noise};
  EXPECT_EQ(vips_bandjoin(three, &bands, 3, nullptr), 0);
  VipsImage* image = nullptr;
  // The noise is floating point. The cast clips it to 0..255, the range the savers take as 8-bit
  // samples.
  EXPECT_EQ(vips_cast(bands, &image, VIPS_FORMAT_UCHAR, nullptr), 0);
  // The page height tells the GIF saver where to cut the tall image into frames: 2000 rows at 1000
  // a page make two.
  if (pages > 1) vips_image_set_int(image, "page-height", height);
  void* buffer = nullptr;
  std::size_t length = 0;
  const std::string_view f = format;
  // Starting at 1 makes a format name that none of the three branches knows fail the check below.
  int failed = 1;
  if (f == "png") failed = vips_pngsave_buffer(image, &buffer, &length, nullptr);
  if (f == "jpeg") failed = vips_jpegsave_buffer(image, &buffer, &length, "Q", quality, nullptr);
  if (f == "gif") failed = vips_gifsave_buffer(image, &buffer, &length, nullptr);
  EXPECT_EQ(failed, 0) << vips_error_buffer();
  // The saver hands over a buffer that the caller must release with g_free, so the bytes are
  // copied out first.
  std::string out(static_cast<const char*>(buffer), length);
  g_free(buffer);
  for (VipsImage* i : {noise, bands, image}) g_object_unref(i);
  return out;
}

// Writes the lowest byte first, as BMP headers need: le(54, 4) is 36 00 00 00 in hex. `bytes` may
// be at most 4, since a shift by 32 or more is undefined here.
std::string le(std::uint32_t v, int bytes) {
  std::string out;
  for (int k = 0; k < bytes; ++k) out += static_cast<char>(v >> (8 * k) & 0xff);
  return out;
}

// A 24-bit BMP, rows bottom up (300 bytes a row needs no padding).
std::string bmp_100() {
  const std::uint32_t pixels = 100 * 100 * 3;
  // The file header is 14 bytes and the info header 40, so the pixels begin at 54 and the whole
  // file is 54 + 30000 = 30054 bytes.
  std::string out = "BM" + le(54 + pixels, 4) + le(0, 4) + le(54, 4);
  // The positive height is what means bottom-up rows. One plane, 24 bits a pixel, no compression
  // and no palette follow.
  out += le(40, 4) + le(100, 4) + le(100, 4) + le(1, 2) + le(24, 2) + le(0, 4) + le(pixels, 4) +
         le(2835, 4) + le(2835, 4) + le(0, 4) + le(0, 4);
  for (std::uint32_t k = 0; k < pixels; ++k) out += static_cast<char>(k * 7 % 251);
  return out;
}

std::string ftyp(const char* brand) {
  // The size field says 0x18 = 24 bytes: 4 of size, 4 of type, 4 of brand and 12 of filler. The
  // explicit length 4 is needed because the literal starts with NUL and would otherwise give an
  // empty string.
  return std::string("\0\0\0\x18", 4) + "ftyp" + brand + std::string(12, '\x01');
}

TEST(Fit, KeepsShrinksReencodesOrRefuses) {
  const std::string png = made(900, 1100, "png");
  auto kept = fit(png, kMediaBoxHeight);
  ASSERT_TRUE(kept);
  // A picture near enough to the box comes back byte for byte, not merely at the same size.
  EXPECT_EQ(kept->bytes, png);
  EXPECT_EQ(kept->mime, "image/png");
  EXPECT_EQ(kept->width, 900u);
  EXPECT_EQ(kept->height, 1100u);
  // 1100 is within a quarter over the media box (1151) but not over the page box's own.
  auto tall = fit(made(900, 1400, "png"), kPageBoxHeight);
  ASSERT_TRUE(tall);
  EXPECT_EQ(tall->mime, "image/png");
  EXPECT_EQ(tall->width, 668u);  // round(900 · 1039 / 1400)
  EXPECT_EQ(tall->height, 1039u);

  const std::string photo = made(2000, 1000, "jpeg", 95);
  auto shrunk = fit(photo, kMediaBoxHeight);
  ASSERT_TRUE(shrunk);
  EXPECT_EQ(shrunk->mime, "image/jpeg");
  // The width sets the scale here: 2000 x 1000 becomes 732 x 366, which keeps the 2:1 shape.
  EXPECT_EQ(shrunk->width, 732u);
  EXPECT_EQ(shrunk->height, 366u);
  EXPECT_LT(shrunk->bytes.size(), photo.size());
  // These are the opening bytes of a JPEG, so the data itself is checked and not just the type it
  // is labelled with.
  EXPECT_TRUE(shrunk->bytes.starts_with("\xFF\xD8\xFF"));
  // A file already smaller than its shrunk copy would be is kept as it is: blocks that the
  // coarsest quality keeps whole, which the shrink cuts across.
  const std::string small = made(2000, 1000, "jpeg", 1, 1, 8);
  auto unshrunk = fit(small, kMediaBoxHeight);
  ASSERT_TRUE(unshrunk);
  ASSERT_EQ(unshrunk->bytes, small);
  // The size reported must belong to the bytes returned, so it is the original 2000 x 1000 and not
  // that of the discarded copy.
  EXPECT_EQ(unshrunk->width, 2000u);
  EXPECT_EQ(unshrunk->height, 1000u);

  // Two frames, to show that an animation is passed through whole, whatever its size. The quality
  // of 0 is not read for GIF.
  const std::string animation = made(1200, 1000, "gif", 0, 2);
  auto gif = fit(animation, kMediaBoxHeight);
  ASSERT_TRUE(gif);
  EXPECT_EQ(gif->bytes, animation);
  EXPECT_EQ(gif->mime, "image/gif");

  auto bmp = fit(bmp_100(), kMediaBoxHeight);
  ASSERT_TRUE(bmp);
  // The BMP is re-encoded as PNG, with its size unchanged because it already fits.
  EXPECT_EQ(bmp->mime, "image/png");
  EXPECT_TRUE(bmp->bytes.starts_with("\x89PNG"));
  EXPECT_EQ(bmp->width, 100u);
  EXPECT_EQ(bmp->height, 100u);

  // `what` only labels a failure. `unshown` is compared whole, so the format name has to match as
  // well as the reason.
  struct Refused {
    std::string what, bytes;
    Unshown unshown;
  };
  // Unsupported formats are told by their opening bytes and carry a name to show, while unreadable
  // input carries none. The truncated PNG keeps its signature and header but loses pixel data, and
  // the 40000 x 40000 one claims 1.6 billion pixels in a file of a few dozen bytes.
  for (const Refused& r : std::initializer_list<Refused>{
           {"heic", ftyp("heic"), {Why::Unsupported, "HEIC"}},
           {"mif1", ftyp("mif1"), {Why::Unsupported, "HEIF"}},
           {"avis", ftyp("avis"), {Why::Unsupported, "AVIF"}},
           {"undecodable avif", ftyp("avif"), {Why::Unsupported, "AVIF"}},
           {"dds", "DDS " + std::string(124, '\0'), {Why::Unsupported, "DDS"}},
           {"text", "Flat 3B, top floor, two rooms\n", {Why::Unreadable, std::nullopt}},
           {"empty", "", {Why::Unreadable, std::nullopt}},
           {"truncated png", png.substr(0, 200), {Why::Unreadable, std::nullopt}},
           {"40000 x 40000", png_claiming(40000, 40000), {Why::Unreadable, std::nullopt}},
           {"0 x 10", png_claiming(0, 10), {Why::Unreadable, std::nullopt}},
       }) {
    auto refused = fit(r.bytes, kMediaBoxHeight);
    // This has to stop the test, because the error may be read only when there is no picture.
    ASSERT_FALSE(refused) << r.what;
    EXPECT_EQ(refused.error(), r.unshown) << r.what;
  }
}

TEST(DataUri, IsPaddedStandardBase64) {
  EXPECT_EQ(data_uri("", "image/png"), "data:image/png;base64,");
  EXPECT_EQ(data_uri("f", "image/png"), "data:image/png;base64,Zg==");
  EXPECT_EQ(data_uri("fo", "image/gif"), "data:image/gif;base64,Zm8=");
  // Five bytes leave a group of two, hence one `=`. The 0xff byte brings out `/`, which the
  // URL-safe alphabet would write as `_`.
  EXPECT_EQ(data_uri("foo\xff\xfe", "x"), "data:x;base64,Zm9v//4=");
  EXPECT_EQ(base64_cost(0), 0);
  // Each started group of three bytes costs four characters: 4 bytes make two groups, so 8. The
  // `data:` prefix is not counted.
  EXPECT_EQ(base64_cost(4), 8);
}

// The painted rows of column x.
std::vector<int> painted(const std::vector<std::uint8_t>& pixels, std::size_t x) {
  std::vector<int> rows;
  for (std::size_t y = 0; y < kWaveHeight; ++y) {
    // Pixels are four bytes each, row after row from the top, so column x of row y starts at (y *
    // width + x) * 4.
    const std::uint8_t* p = &pixels[(y * kWaveWidth + x) * 4];
    // Zero alpha marks an unpainted pixel. Every other one must be opaque and of the single wave
    // colour, checked here so that the tests need only compare rows.
    if (p[3] == 0) continue;
    EXPECT_EQ(p[0], 0x4a);
    EXPECT_EQ(p[1], 0x45);
    EXPECT_EQ(p[2], 0x3d);
    EXPECT_EQ(p[3], 0xff);
    rows.push_back(static_cast<int>(y));
  }
  return rows;
}

TEST(Waveform, PaintsEachColumnAboutTheMiddle) {
  const std::vector<float> silent(240, 0.0f);
  const auto flat = waveform(silent);
  ASSERT_EQ(flat.size(), std::size_t{kWaveWidth} * kWaveHeight * 4);
  // Silence still paints the two middle rows, so the line never disappears. The columns checked
  // are the first, one beside the middle and the last.
  for (std::size_t x : {0u, 365u, 731u}) EXPECT_EQ(painted(flat, x), (std::vector<int>{59, 60}));
  // Two peaks: the left half full, the right half an unreadable value (as silence).
  const auto full = waveform(std::vector<float>{1.0f, std::nanf("")});
  std::vector<int> tall;
  // A full peak paints rows 2 to 117, evenly about the middle pair 59 and 60, with two rows left
  // clear at the top.
  for (int y = 2; y < 118; ++y) tall.push_back(y);
  EXPECT_EQ(painted(full, 0), tall);
  // Columns 365 and 366 are neighbours, which pins the change from the first peak to the second to
  // the exact middle.
  EXPECT_EQ(painted(full, 365), tall);
  EXPECT_EQ(painted(full, 366), (std::vector<int>{59, 60}));
}

store::MediaItem item(store::model::MediaKind kind, std::string path,
                      store::model::MediaRole role = store::model::MediaRole::Primary) {
  store::MediaItem m;
  m.kind = kind;
  m.path = std::move(path);
  m.role = role;
  return m;
}

TEST(Renders, ChargePrimaryMediaFirstAndStopAtTheFirstThatDoesNotFit) {
  using store::model::MediaKind;
  using store::model::MediaRole;
  support::testing::TempFolder folder;
  const std::string big = made(300, 300, "png"), tiny = made(8, 8, "png");
  // Each stream is a temporary closed at the end of its statement, so the files are complete
  // before `renders` reads them.
  std::ofstream(folder.file("big.png"), std::ios::binary) << big;
  std::ofstream(folder.file("tiny.png"), std::ios::binary) << tiny;
  std::ofstream(folder.file("notes.txt")) << "no picture";

  store::Candidate a, b;
  a.id = kernel::CandidateId("c-a");
  b.id = kernel::CandidateId("c-b");
  auto missing = item(MediaKind::Image, folder.file("tiny.png"));
  // The path and the preview both name a readable picture, yet the result must be unreadable: the
  // flag decides, not what is on disk.
  missing.missing = true;
  missing.preview = folder.file("tiny.png");
  // The detail picture is listed first on purpose, so that its place after the primary ones in the
  // result shows the order of charging.
  a.media = {item(MediaKind::Image, folder.file("tiny.png"), MediaRole::Detail),
             item(MediaKind::Image, folder.file("big.png")),
             missing,
             item(MediaKind::Audio, "/sound/a.ogg", MediaRole::Context),
             item(MediaKind::Audio, "/sound/unanalysed.ogg"),
             item(MediaKind::Document, folder.file("notes.txt"))};
  b.media = {item(MediaKind::Image, folder.file("notes.txt")),
             item(MediaKind::Video, "/film/b.mp4"), item(MediaKind::Image, folder.file("big.png"))};
  const std::vector<const store::Candidate*> both{&a, &b};
  // A film is shown by its still, looked up by path, so the film file need not exist. The same
  // holds for a sound and its peaks.
  const std::vector<std::pair<std::string, std::string>> stills{{"/film/b.mp4", tiny}};
  const std::vector<std::pair<std::string, std::vector<float>>> analyses{{"/sound/a.ogg", {0.5f}}};

  // Room for the big picture and the tiny still, not for the second big one.
  Budget budget;
  // After the big picture and the still, 10 characters remain, too few for anything else here.
  budget.remaining = base64_cost(big.size()) + base64_cost(tiny.size()) + 10;
  Pictures pictures;
  // The primary media of both candidates are charged before any other media of either. Swapping
  // the two calls would let the detail picture and the sound use the budget first.
  pictures.renders(both, stills, analyses, true, budget);
  pictures.renders(both, stills, analyses, false, budget);
  ASSERT_EQ(pictures.by_candidate.size(), 2u);
  auto shown = [](const Render& r) {
    // The first 22 characters are exactly `data:image/png;base64,`, enough to tell a picture from
    // a refusal.
    if (r.picture) return r.kind + " " + r.picture->substr(0, 22);
    switch (r.picture.error().why) {
      case Why::Unreadable:
        return r.kind + " unreadable";
      case Why::Unsupported:
        return r.kind + " unsupported";
      case Why::OverBudget:
        break;
    }
    return r.kind + " over budget";
  };
  std::vector<std::string> a_got, b_got;
  for (const Render& r : pictures.by_candidate[0].second) a_got.push_back(shown(r));
  for (const Render& r : pictures.by_candidate[1].second) b_got.push_back(shown(r));
  EXPECT_EQ(pictures.by_candidate[0].first.text(), "c-a");
  // Four entries for six media: the sound without peaks and the document add none. The last two
  // come from the second call, after the budget ran out.
  EXPECT_EQ(a_got, (std::vector<std::string>{"image data:image/png;base64,", "image unreadable",
                                             "image over budget", "audio over budget"}));
  // The unreadable file costs nothing, the still takes its share, and the second big picture is
  // the one that ends the budget.
  EXPECT_EQ(b_got, (std::vector<std::string>{"image unreadable", "video data:image/png;base64,",
                                             "image over budget"}));
  EXPECT_TRUE(budget.exhausted);
}

}  // namespace
}  // namespace parimonde::exporting
