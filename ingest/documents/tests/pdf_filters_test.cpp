// One test only: it decodes with qpdf's own filters first, and then, in the same process,
// with the capped ones that replace them for good.
#include <gtest/gtest.h>

#include <map>
#include <random>

#include "ingest/documents/pdf_objects.hpp"
#include "ingest/documents/tests/pdf_fixtures.hpp"

namespace parimonde::ingest {
namespace {

// An LZW encoder whose width steps the decoder expects (one code early unless `late`),
// clearing its table before it fills.
std::string lzw(std::string_view in, bool late = false) {
  std::string out;
  std::uint32_t bits = 0;
  // Codes are packed most significant bit first. Fewer than 8 bits stay pending between calls, so
  // at most 7 + 12 = 19 matter at once, and whatever is shifted out of the 32-bit word has already
  // been written.
  unsigned held = 0, width = 9;
  auto put = [&](unsigned code) {
    bits = (bits << width) | code;
    held += width;
    while (held >= 8) out += static_cast<char>((bits >> (held -= 8)) & 0xFF);
  };
  std::map<std::string, unsigned> table;
  // Codes 0 to 255 stand for single bytes, 256 clears the table and 257 ends the data, so the
  // first free code is 258.
  unsigned next = 258;
  auto reset = [&] {
    table.clear();
    for (unsigned i = 0; i < 256; ++i) table[std::string(1, static_cast<char>(i))] = i;
    next = 258;
  };
  reset();
  put(256);
  std::string w;
  for (char c : in) {
    // `w` is in the table whenever it is not empty, so `table[w]` below looks a code up and never
    // inserts one.
    if (table.contains(w + c)) {
      w += c;
      continue;
    }
    put(table[w]);
    table[w + c] = next++;
    // `next` has already moved on here: the early form goes to 10 bits once code 511 is assigned
    // (512 + 1 > 512), the late form one entry later, at 512. Decoder and encoder must switch at
    // the same code, or all that follows is misread.
    if (next + (late ? 0 : 1) > (1u << width) && width < 12) ++width;
    // A table holds codes 258 to 3999, so 12 bits are enough. The clear code must go out at the
    // old width, before `width` returns to 9; `c` is not lost, as it starts the next phrase.
    if (next >= 4000) {
      put(256);
      reset();
      width = 9;
    }
    w = std::string(1, c);
  }
  if (!w.empty()) put(table[w]);
  put(257);
  // The last bits are moved to the top of their byte and filled up with zeros.
  if (held > 0) out += static_cast<char>((bits << (8 - held)) & 0xFF);
  return out;
}

// Rows of `width` bytes each under a PNG predictor type that changes from row to row.
std::string png_rows(const std::string& data, std::size_t width) {
  std::string out;
  for (std::size_t r = 0; r * width < data.size(); ++r) {
    // The type byte runs through 0 to 4, but the row's bytes are stored without being filtered.
    // Undoing the predictor therefore gives something other than `data`, and the test compares
    // with qpdf's output instead.
    out += static_cast<char>(r % 5);
    out += data.substr(r * width, width);
  }
  return out;
}

QPDFObjectHandle parms(std::initializer_list<std::pair<const char*, int>> entries) {
  auto d = QPDFObjectHandle::newDictionary();
  for (auto [k, v] : entries) d.replaceKey(k, QPDFObjectHandle::newInteger(v));
  return d;
}

TEST(PdfFilters, DecodeAsQpdfDoesAndStopAtTheCap) {
  // The fixed seed gives the same data on each run.
  std::mt19937 random(7);
  std::string text;
  for (int i = 0; i < 200000; ++i) text += "abcab cabbage "[random() % 14];
  std::string noise;
  for (int i = 0; i < 30000; ++i) noise += static_cast<char>(random());

  QPDF pdf;
  pdf.emptyPDF();
  using testing::name;
  // The parameters must agree with the row widths: 10 columns of 3 one-byte colors are 30 bytes,
  // and 2 columns of 16 bits are 4. The last two streams have rows of 300 and 30 bytes, both of
  // which divide the 30000 bytes of noise.
  const std::vector<QPDFObjectHandle> streams{
      testing::raw_stream(pdf, lzw(text), name("/LZWDecode")),
      testing::raw_stream(pdf, lzw(text, true), name("/LZWDecode"), parms({{"/EarlyChange", 0}})),
      testing::raw_stream(pdf, lzw(noise), name("/LZWDecode")),
      testing::raw_stream(pdf, testing::deflated(png_rows(noise, 30)), name("/FlateDecode"),
                          parms({{"/Predictor", 12}, {"/Columns", 10}, {"/Colors", 3}})),
      testing::raw_stream(pdf, lzw(png_rows(noise, 4)), name("/LZWDecode"),
                          parms({{"/Predictor", 15}, {"/Columns", 2}, {"/BitsPerComponent", 16}})),
      testing::raw_stream(pdf, testing::deflated(noise), name("/FlateDecode"),
                          parms({{"/Predictor", 2}, {"/Columns", 100}, {"/Colors", 3}})),
      testing::raw_stream(pdf, testing::deflated(noise), name("/FlateDecode"),
                          parms({{"/Predictor", 2}, {"/Columns", 60}, {"/BitsPerComponent", 4}})),
  };
  // These results have to be taken before `cap_pdf_filters()`, since afterwards qpdf's own filters
  // can no longer be reached in this process.
  std::vector<std::string> theirs;
  for (auto s : streams) {
    auto data = s.getStreamData(qpdf_dl_specialized);
    theirs.emplace_back(reinterpret_cast<const char*>(data->getBuffer()), data->getSize());
  }
  // Comparing with the source text also checks the encoder above, not just the decoder.
  EXPECT_EQ(theirs.front(), text);

  cap_pdf_filters();
  for (std::size_t i = 0; i < streams.size(); ++i) {
    const auto ours = decode_stream(streams[i]);
    ASSERT_TRUE(ours) << i << ": " << ours.error().message;
    EXPECT_TRUE(*ours == theirs[i]) << i;
  }
  // Run-length data ends at its end-of-data byte (qpdf's own reads on past it).
  const auto runs_ended = decode_stream(testing::raw_stream(pdf,
                                                            std::string("\x02xyz\xfd!\x01"
                                                                        "ab\x80junk"),
                                                            name("/RunLengthDecode")));
  ASSERT_TRUE(runs_ended);
  // Byte 0x02 copies three bytes, 0xfd (253) repeats "!" 257 - 253 = 4 times, 0x01 copies two, and
  // 0x80 ends the data before "junk".
  EXPECT_EQ(*runs_ended, "xyz!!!!ab");

  // The example of the format's own description.
  const auto example = decode_stream(testing::raw_stream(
      pdf, std::string("\x80\x0B\x60\x50\x22\x0C\x0C\x85\x01", 9), name("/LZWDecode")));
  ASSERT_TRUE(example);
  // The nine bytes hold eight 9-bit codes: 256, 45, 258, 258, 65, 259, 66, 257. Code 258 is "--"
  // and is used as soon as it is defined; 259 is "---".
  EXPECT_EQ(*example, "\x2D\x2D\x2D\x2D\x2D\x41\x2D\x2D\x2D\x42");

  // Past the cap, whichever filter makes it and whoever decodes.
  std::string runs;
  // Each pair expands to 257 - 129 = 128 bytes, and the loop runs once more than the cap needs.
  for (std::uint64_t n = 0; n <= kPdfStreamCap / 128; ++n) runs += "\x81z";
  for (auto s : {testing::raw_stream(pdf, runs, name("/RunLengthDecode")),
                 testing::raw_stream(pdf, testing::zeros_deflated(kPdfStreamCap + 1),
                                     name("/FlateDecode"))}) {
    const auto capped = measure_stream(s);
    ASSERT_FALSE(capped);
    EXPECT_TRUE(capped.error().over_cap);
    OverrunWatch watch;
    // This goes through qpdf directly. A throw alone would not show that the cap was the cause, so
    // the watch, set up beforehand, is asked as well.
    EXPECT_ANY_THROW(s.getStreamData(qpdf_dl_specialized));
    EXPECT_TRUE(watch.hit());
  }
  // Exactly the cap is still allowed; with the stream one byte longer above, this fixes the
  // boundary.
  const auto exact = measure_stream(
      testing::raw_stream(pdf, testing::zeros_deflated(kPdfStreamCap), name("/FlateDecode")));
  ASSERT_TRUE(exact);
  EXPECT_EQ(*exact, kPdfStreamCap);

  // A filter that cannot be decoded is an error too, but one that callers can tell from an
  // overrun.
  const auto odd = decode_stream(testing::raw_stream(pdf, "x", name("/JBIG2Decode")));
  ASSERT_FALSE(odd);
  EXPECT_FALSE(odd.error().over_cap);
}

}  // namespace
}  // namespace parimonde::ingest
