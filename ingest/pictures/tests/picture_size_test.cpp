/*
 * Checks the width and height that picture_size reads from an opened file, first on files libvips
 * has just encoded, then on headers written out byte by byte. Every picture that has a size is 301
 * by 187, or 0x012D by 0x00BB; since 301 needs two bytes, a wrong byte order would give 11521
 * instead. Sizes are compared as text, with "none" for a header that gives no size.
 */
#include "ingest/pictures/picture_size.hpp"

#include <vips/vips8>

#include <gtest/gtest.h>

#include <fstream>
#include <iterator>
#include <string>

#include "ingest/tests/scratch_folder.hpp"
#include "ingest/vetted.hpp"

namespace parimonde::ingest {
namespace {

namespace fs = std::filesystem;
using testing::ScratchFolder;
using vips::VImage;

// VIPS_INIT runs once however many tests call this. A failed ASSERT leaves only this function, not
// the test that called it, and it needs the void return type.
void start_vips() {
  static const bool started = VIPS_INIT("picture_size_test") == 0;
  ASSERT_TRUE(started);
}

std::string read_all(const fs::path& p) {
  std::ifstream in(p, std::ios::binary);
  return {std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
}

// A file that cannot be opened is recorded as a failure here, so a case expecting "none" cannot
// pass merely because its file did not open.
std::optional<PictureSize> size_of(const fs::path& path) {
  auto file = open_ordinary(path);
  EXPECT_TRUE(file) << path;
  return file ? picture_size(*file) : std::nullopt;
}

std::string shown(const std::optional<PictureSize>& s) {
  return s ? std::to_string(s->width) + "x" + std::to_string(s->height) : "none";
}

TEST(PictureSize, ReadsTheHeadersLibvipsWrites) {
  start_vips();
  ScratchFolder scratch;
  // A picture large enough that TIFF's directory and the encoded data pass the buffer.
  VImage picture = VImage::black(301, 187, VImage::option()->set("bands", 3)).linear(1.0, 90.0);
  // Noise compresses badly, which keeps the encoded data large; the flat grey alone would shrink
  // to very little. The cast brings the float sum back to bytes for the savers.
  VImage noisy = (picture + VImage::gaussnoise(301, 187) * 40).cast(VIPS_FORMAT_UCHAR);
  VImage alpha = noisy.bandjoin(255);

  struct Case {
    const char* name;
    std::function<void(const std::string&)> save;
  } cases[] = {
      {"p.png", [&](const std::string& p) { noisy.pngsave(p.c_str()); }},
      {"p.jpg", [&](const std::string& p) { noisy.jpegsave(p.c_str()); }},
      {"p.gif", [&](const std::string& p) { noisy.gifsave(p.c_str()); }},
      {"p.bmp",
       [&](const std::string& p) {
         // libvips has no BMP writer of its own, so this one goes through ImageMagick.
         noisy.magicksave(p.c_str(), VImage::option()->set("format", "bmp"));
       }},
      {"p.tif", [&](const std::string& p) { noisy.tiffsave(p.c_str()); }},
      {"lossy.webp", [&](const std::string& p) { noisy.webpsave(p.c_str()); }},
      {"lossless.webp",
       [&](const std::string& p) {
         noisy.webpsave(p.c_str(), VImage::option()->set("lossless", true));
       }},
      {"alpha.webp", [&](const std::string& p) { alpha.webpsave(p.c_str()); }},
  };
  for (const auto& c : cases) {
    const auto path = scratch / c.name;
    c.save(path.string());
    EXPECT_EQ(shown(size_of(path)), "301x187") << c.name;
  }

  // Segments before the frame header that reach past the first buffer.
  const std::string jpeg = read_all(scratch / "p.jpg");
  // A JPEG segment's length counts its own two bytes, so 0x7FFF is followed by 0x7FFD bytes of
  // comment. With its marker each segment takes 32769 bytes, and two of them push the frame header
  // back by 65538. They go in after the two-byte start marker.
  std::string comment = "\xFF\xFE\x7F\xFF" + std::string(0x7FFD, 'c');
  const auto padded =
      scratch.write("padded.jpg", jpeg.substr(0, 2) + comment + comment + jpeg.substr(2));
  EXPECT_EQ(shown(size_of(padded)), "301x187");
}

TEST(PictureSize, HandWrittenHeaders) {
  ScratchFolder scratch;
  const std::string png_head = "\x89PNG\r\n\x1A\n";
  // Holds zero bytes, so its length of 24 has to be given where it is made into a string.
  const char* jp2 =
      "\0\0\0\x0CjP  \r\n\x87\n\0\0\0\x14"
      "ftypjp2 ";
  // Big-endian, width as SHORT and height as LONG, behind an unrelated entry.
  const std::string motorola(
      "MM\0*\0\0\0\x08\0\x03"
      "\x01\x03\0\x03\0\0\0\x01\0\x01\0\0"
      "\x01\x00\0\x03\0\0\0\x01\x01\x2D\0\0"
      "\x01\x01\0\x04\0\0\0\x01\0\0\0\xBB",
      46);
  // A core (OS/2) info header, then a top-down picture's negative height.
  const std::string core =
      "BM" + std::string(12, '\0') + std::string("\x0C\0\0\0\x2D\x01\xBB\0\x01\0\x18\0", 12);
  // Little-endian 45 FF FF FF is 0xFFFFFF45, which is -187 as a signed number; the minus only says
  // that rows run from the top, so the height is 187.
  const std::string top_down =
      "BM" + std::string(12, '\0') + std::string("\x28\0\0\0\x2D\x01\0\0\x45\xFF\xFF\xFF", 12);
  struct Case {
    const char* name;
    std::string bytes;
    const char* size;
  } cases[] = {
      {"motorola.tif", motorola, "301x187"},
      {"core.bmp", core, "301x187"},
      {"top-down.bmp", top_down, "301x187"},
      {"short.png", png_head + "\0\0\0", "none"},
      {"jpeg2000.jp2", std::string(jp2, 24) + std::string(100, '\0'), "none"},
      {"text.png", "this is not a picture at all", "none"},
      {"cut.png", png_head + std::string("\0\0\0\x0DIHDR\0\0", 10), "none"},
      {"cut.jpg", std::string("\xFF\xD8\xFF\xE0\x00\x10JFIF\0", 11) + std::string(3, '\0'), "none"},
      {"no-frame.jpg", std::string("\xFF\xD8\xFF\xD9", 4) + std::string(20, '\0'), "none"},
      {"unknown-chunk.webp", "RIFF\x20\0\0\0WEBPABCD" + std::string(30, '\0'), "none"},
      {"cut.tif", motorola.substr(0, 30), "none"},
  };
  // The cut TIFF keeps 30 bytes: a 10-byte start, the first 12-byte entry and 8 bytes of the
  // width's entry, so it ends just before the width's value.
  for (const auto& c : cases) {
    EXPECT_EQ(shown(size_of(scratch.write(c.name, c.bytes))), c.size) << c.name;
  }
}

}  // namespace
}  // namespace parimonde::ingest
