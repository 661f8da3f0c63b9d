/*
 * Hands image streams from an in-memory PDF to pixels() and checks its outcomes: a refusal, a JPEG
 * returned byte for byte, or raw samples wrapped in a picture file that is decoded again so single
 * samples can be compared. Width and height are claims in the dictionary and need not fit the
 * data, so one byte can pose as a huge page. Refusals are sentence endings without a subject, so
 * the expected strings start at the verb.
 */
#include <gtest/gtest.h>

#include "ingest/documents/pdf_pixels.hpp"
#include "ingest/documents/tests/pdf_fixtures.hpp"

namespace parimonde::ingest {
namespace {

using testing::integer;
using testing::name;

class PdfPixels : public ::testing::Test {
 protected:
  void SetUp() override {
    pdf_.emptyPDF();
    cap_pdf_filters();
  }
  // Entries in `more` are set last, so they add to the width and height or replace them.
  QPDFObjectHandle image(
      const std::string& raw, QPDFObjectHandle filter, long long w, long long h,
      std::initializer_list<std::pair<const char*, QPDFObjectHandle>> more = {}) {
    auto s =
        testing::image_stream(pdf_, raw, filter, {{"/Width", integer(w)}, {"/Height", integer(h)}});
    for (auto& [k, v] : more) s.getDict().replaceKey(k, v);
    return s;
  }
  QPDF pdf_;
};

constexpr std::string_view kAgain =
    "which this cannot open. Re-export the PDF, or export the page as a picture and drop that in "
    "instead.";

TEST_F(PdfPixels, Refusals) {
  const auto none = QPDFObjectHandle::newNull();
  const auto flate = name("/FlateDecode");
  auto indirect_width = image("x", none, 1, 1);
  // The width is a valid 4, but it sits behind a reference and must count as missing.
  indirect_width.getDict().replaceKey("/Width", pdf_.makeIndirectObject(integer(4)));
  auto no_height = image("x", none, 4, 1);
  no_height.getDict().removeKey("/Height");
  // Highest index 255 means 256 entries of 3 bytes, hence the 768-byte table.
  auto palette = QPDFObjectHandle::newArray();
  palette.appendItem(name("/Indexed"));
  palette.appendItem(name("/DeviceRGB"));
  palette.appendItem(integer(255));
  palette.appendItem(QPDFObjectHandle::newString(std::string(768, 'p')));

  struct Case {
    QPDFObjectHandle image;
    std::string ending;
  };
  // Each case has to pass the checks before the one it names. 16385 x 16384 is one column over the
  // pixel limit, while the over-long Flate stream claims exactly 16384 x 16384 so that the byte
  // cap refuses it. Ten 1-bit pixels need 2 bytes a row, so 8 rows need 16 and 15 are truncated.
  // Channels are whole bytes per pixel: 128 / 64 gives 2, 256 / 64 gives 4 and 63 / 64 gives 0.
  const Case cases[] = {
      {image("x", none, 0, 10), "has no size on it"},
      {no_height, "has no size on it"},
      {indirect_width, "has no size on it"},
      {image("x", none, 16385, 16384),
       "says it is 16385 by 16384 pixels, which is 268 megapixels and more than this will build "
       "as one picture, so it has been left unread. Export the page as a picture and drop that in "
       "instead."},
      {image("x", name("/JBIG2Decode"), 8, 8),
       std::string("is stored as JBIG2Decode, ") + std::string(kAgain)},
      {image("x", testing::names({"/FlateDecode", "/CCITTFaxDecode"}), 8, 8),
       std::string("is stored as CCITTFaxDecode, ") + std::string(kAgain)},
      {image("x", name("/JPXDecode"), 8, 8),
       std::string("is stored as JPXDecode, ") + std::string(kAgain)},
      {image(std::string(64, 'i'), none, 8, 8, {{"/ColorSpace", palette}}),
       std::string("is stored against a colour palette, ") + std::string(kAgain)},
      {image(testing::zeros_deflated(kPdfStreamCap + 1), flate, 16384, 16384),
       "unpacks to more than 128 MB out of a stream a fraction of that size, which is more than "
       "this will hold in memory, so it has been left unread. Export the page as a picture and "
       "drop that in instead."},
      {image("not flate", flate, 8, 8), ""},  // starts "could not be decompressed: "
      {image(std::string(15, '\0'), none, 10, 8, {{"/BitsPerComponent", integer(1)}}),
       "is truncated"},
      {image(std::string(2 * 64, 'g'), none, 8, 8),
       "has 2 colour channels a page, which this does not read"},
      {image(std::string(4 * 64, 'c'), none, 8, 8),
       "has 4 colour channels a page, which this does not read"},
      {image(std::string(63, 'c'), none, 8, 8),
       "has 0 colour channels a page, which this does not read"},
      {image(std::string(128, 'c'), none, 8, 8, {{"/BitsPerComponent", integer(16)}}),
       "is 16 bits a channel, which this does not read"},
  };
  for (const auto& c : cases) {
    const auto out = pixels(c.image);
    ASSERT_FALSE(out) << c.ending;
    // An empty ending marks the case whose tail is the decoder's own message, so its prefix alone
    // is compared.
    if (c.ending.empty())
      EXPECT_TRUE(out.error().starts_with("could not be decompressed: ")) << out.error();
    else
      EXPECT_EQ(out.error(), c.ending);
  }
}

TEST_F(PdfPixels, JpegsPassThroughAndTheirHeadersAreChecked) {
  const auto jpeg = testing::jpeg_of_text(64, 48, "scan");
  // At the pixel limit exactly, by the dictionary; the JPEG itself is small.
  EXPECT_EQ(pixels(image(jpeg, name("/DCTDecode"), 16384, 16384)), jpeg);
  // Behind Flate: the JPEG comes out, not the compressed bytes.
  EXPECT_EQ(pixels(image(testing::deflated(jpeg), testing::names({"/FlateDecode", "/DCTDecode"}),
                         64, 48)),
            jpeg);

  // A header claiming 20000 x 20000 under a dictionary claiming 100 x 100.
  auto huge = jpeg;
  // FF C0 starts the baseline frame header. Two length bytes and one precision byte follow, so
  // height and width are the four bytes at offset 5; 4E 20 is 20000 for both.
  const auto sof = huge.find("\xFF\xC0");
  ASSERT_NE(sof, std::string::npos);
  huge.replace(sof + 5, 4, "\x4E\x20\x4E\x20");
  const auto refused = pixels(image(huge, name("/DCTDecode"), 100, 100));
  ASSERT_FALSE(refused);
  EXPECT_TRUE(
      refused.error().starts_with("says it is 20000 by 20000 pixels, which is 400 megapixels"))
      << refused.error();
}

TEST_F(PdfPixels, SamplesBecomePngPictures) {
  // 10 pixels wide, 2 bytes a row: the first pixel of row 0 set, the last of row 1.
  const std::string bits("\x80\x00\x00\x40", 4);
  auto plain =
      pixels(image(bits, QPDFObjectHandle::newNull(), 10, 2, {{"/BitsPerComponent", integer(1)}}));
  ASSERT_TRUE(plain) << plain.error();
  // Decoded samples take one byte a pixel and the row padding is gone, so the last pixel of row 1
  // is at 1 * 10 + 9 = 19.
  const auto p = testing::decode_picture(*plain);
  ASSERT_EQ(p.width, 10);
  ASSERT_EQ(p.bands, 1);
  EXPECT_EQ(p.samples[0], '\xFF');
  EXPECT_EQ(p.samples[1], '\0');
  EXPECT_EQ(p.samples[19], '\xFF');

  // A /Decode of [1 0] swaps black and white, so the same bits must come out inverted.
  auto swap = QPDFObjectHandle::newArray();
  swap.appendItem(integer(1));
  swap.appendItem(integer(0));
  auto inverted = pixels(image(bits, QPDFObjectHandle::newNull(), 10, 2,
                               {{"/BitsPerComponent", integer(1)}, {"/Decode", swap}}));
  ASSERT_TRUE(inverted);
  const auto q = testing::decode_picture(*inverted);
  EXPECT_EQ(q.samples[0], '\0');
  EXPECT_EQ(q.samples[1], '\xFF');

  // No colour space is given: 18 bytes over 3 x 2 pixels make 3 channels.
  std::string rgb;
  for (int i = 0; i < 6; ++i) rgb += "\x10\x20\x30";
  auto colour = pixels(image(testing::deflated(rgb), name("/FlateDecode"), 3, 2));
  ASSERT_TRUE(colour) << colour.error();
  const auto c = testing::decode_picture(*colour);
  EXPECT_EQ(c.bands, 3);
  EXPECT_EQ(c.samples, rgb);

  // A palette behind a reference is not seen: the indices come out as grey.
  auto indexed = QPDFObjectHandle::newArray();
  // The array can stay incomplete because it is never looked into; 4 bytes over 4 pixels read as
  // one channel.
  indexed.appendItem(name("/Indexed"));
  auto grey = pixels(image("abcd", QPDFObjectHandle::newNull(), 2, 2,
                           {{"/ColorSpace", pdf_.makeIndirectObject(indexed)}}));
  ASSERT_TRUE(grey) << grey.error();
  EXPECT_EQ(testing::decode_picture(*grey).samples, "abcd");
}

}  // namespace
}  // namespace parimonde::ingest
