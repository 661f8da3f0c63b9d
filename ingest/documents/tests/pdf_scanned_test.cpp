/*
 * Follows scanned PDFs from page pictures to merged text. page_pictures() picks one image a page
 * and works out how its pixels map to page units, the recogniser turns the image into text and
 * pixel regions, and merge_recognised() joins the pages, shifts and scales their regions and
 * gathers what went wrong into one note. read_pdf() then decides whether that result replaces the
 * text layer. A fake recogniser with fixed answers stands in for the engine until the last test,
 * which runs the real one on a drawn page.
 */
#include <gtest/gtest.h>

#include <algorithm>
#include <mutex>

#include <sys/stat.h>

#include <map>

#include "ingest/documents/pdf_objects.hpp"
#include "ingest/documents/pdf_reader.hpp"
#include "ingest/documents/pdf_scanned.hpp"
#include "ingest/documents/tests/pdf_fixtures.hpp"
#include "ingest/pictures/recogniser.hpp"
#include "ingest/tests/ocr_env.hpp"
#include "ingest/tests/scratch_folder.hpp"

namespace parimonde::ingest {
namespace {

using testing::integer;
using testing::name;
using testing::ScratchFolder;

// Reads every page as "page {n} words\n" with one region, unless told otherwise; counts
// its calls (pages may be read side by side) and refuses anything that is not a picture
// file.
class FakeRecogniser final : public Recognise {
 public:
  std::optional<Recognised> read_page(std::string_view picture, std::uint64_t page) const override {
    {
      // The lock covers the two recording lists alone. `answers` is read outside it, so it must be
      // filled before a read starts and left unchanged while one runs.
      std::lock_guard lock(mutex);
      calls.push_back(page);
      pictures.emplace_back(picture);
    }
    if (!picture.starts_with("\xFF\xD8\xFF") && !picture.starts_with("\x89PNG"))
      return std::nullopt;
    // An entry holding nullopt means the page cannot be read, which differs from having no entry:
    // that gives the standard text.
    if (auto it = answers.find(page); it != answers.end()) return it->second;
    const std::string text = "page " + std::to_string(page) + " words\n";
    // The region ends before the trailing newline. Its rectangle is in image pixels, as left, top,
    // width and height, and the merge has to scale it.
    Region r{0.95f,       0, text.size() - 1, page, std::array<float, 4>{100, 200, 1000, 50},
             std::nullopt};
    return Recognised{text, {r}};
  }
  // The function hands out a pointer to this object, so the fake must outlive the read.
  EngineSource source() const {
    return [this]() -> support::Result<const Recognise*, std::string> { return this; };
  }
  mutable std::mutex mutex;
  mutable std::vector<std::uint64_t> calls;
  mutable std::vector<std::string> pictures;
  std::map<std::uint64_t, std::optional<Recognised>> answers;
};

// The dictionaries are nested directly rather than by reference, since pictures behind a
// referenced dictionary are not listed among a document's pictures.
QPDFObjectHandle xobjects(std::initializer_list<std::pair<const char*, QPDFObjectHandle>> images) {
  auto x = QPDFObjectHandle::newDictionary();
  for (auto& [k, v] : images) x.replaceKey(k, v);
  auto resources = QPDFObjectHandle::newDictionary();
  resources.replaceKey("/XObject", x);
  return resources;
}

// The width and height are what the dictionary claims, whatever the JPEG's real size. The media
// box test uses this to make one JPEG pass for 2480 x 3508 and for 50 x 50.
QPDFObjectHandle jpeg_image(QPDF& pdf, const std::string& jpeg, long long w, long long h,
                            QPDFObjectHandle filter = name("/DCTDecode")) {
  return pdf.makeIndirectObject(testing::image_stream(pdf, jpeg, filter,
                                                      {{"/Width", integer(w)},
                                                       {"/Height", integer(h)},
                                                       {"/ColorSpace", name("/DeviceRGB")},
                                                       {"/BitsPerComponent", integer(8)}}));
}

// Drawn once and kept until the program ends, so tests can compare against the same bytes. On a
// 612 x 792 page its 850 x 1100 pixels give a scale of 0.72 both ways.
const std::string& scan_jpeg() {
  static const std::string jpeg = testing::jpeg_of_text(850, 1100, "Scanned words on a page");
  return jpeg;
}

TEST(PdfScanned, AThreePageScanIsReadPageByPage) {
  ScratchFolder dir;
  QPDF pdf;
  pdf.emptyPDF();
  for (int i = 0; i < 3; ++i)
    testing::add_page(pdf, "q 612 0 0 792 0 0 cm /Im0 Do Q",
                      xobjects({{"/Im0", jpeg_image(pdf, scan_jpeg(), 850, 1100)}}));
  testing::write_pdf(pdf, dir / "scan.pdf");

  FakeRecogniser fake;
  const auto read = read_pdf(dir / "scan.pdf", fake.source());
  // Pages may finish in a different order, so the calls are sorted before comparing. The pictures
  // need no sorting because the three are identical.
  std::ranges::sort(fake.calls);
  EXPECT_EQ(fake.calls, (std::vector<std::uint64_t>{1, 2, 3}));
  EXPECT_EQ(fake.pictures.at(0), scan_jpeg());
  // A page with text is followed by a newline and a form feed on top of its own newline, so the
  // blank line here is expected. Page 2 starts at 13 + 2 = 15.
  EXPECT_EQ(read.text, "page 1 words\n\n\fpage 2 words\n\n\fpage 3 words\n");
  EXPECT_FALSE(read.refusal);
  ASSERT_EQ(read.regions.size(), 3u);
  const Region second = read.regions[1];
  // The fake reported 0 to 12 within the page; the merge moves that to 15 to 27 in the whole text.
  EXPECT_EQ(read.text.substr(second.start, second.end - second.start), "page 2 words");
  EXPECT_EQ(second.page, 2u);
  EXPECT_EQ(second.confidence, 0.95f);
  ASSERT_TRUE(second.rect && second.size);
  // Pixels times 0.72: 100 gives 72, 200 gives 144, 1000 gives 720 and 50 gives 36.
  EXPECT_FLOAT_EQ((*second.rect)[0], 72);
  EXPECT_FLOAT_EQ((*second.rect)[1], 144);
  EXPECT_FLOAT_EQ((*second.rect)[2], 720);
  EXPECT_FLOAT_EQ((*second.rect)[3], 36);
  EXPECT_EQ(*second.size, (std::array<float, 2>{612, 792}));
  // The pages' JPEGs are listed as the document's pictures too.
  ASSERT_EQ(read.inline_pictures.size(), 3u);
  EXPECT_EQ(read.inline_pictures[2].at, read.text.rfind('\f') + 1);
  EXPECT_EQ(read.inline_pictures[2].kind, "jpeg");
  EXPECT_EQ(read.inline_pictures[2].name, "Im0");
}

TEST(PdfScanned, AJpegBehindFlateIsRecognisedAndListed) {
  ScratchFolder dir;
  QPDF pdf;
  pdf.emptyPDF();
  testing::add_page(
      pdf, "q 612 0 0 792 0 0 cm /Im0 Do Q",
      xobjects({{"/Im0", jpeg_image(pdf, testing::deflated(scan_jpeg()), 850, 1100,
                                    testing::names({"/FlateDecode", "/DCTDecode"}))}}));
  testing::write_pdf(pdf, dir / "flate.pdf");
  FakeRecogniser fake;
  const auto read = read_pdf(dir / "flate.pdf", fake.source());
  EXPECT_EQ(read.text, "page 1 words\n");
  // The recogniser and the picture list must both get the unpacked JPEG, not the Flate bytes
  // around it.
  EXPECT_EQ(fake.pictures, std::vector<std::string>{scan_jpeg()});
  ASSERT_EQ(read.inline_pictures.size(), 1u);
  EXPECT_EQ(read.inline_pictures[0].bytes, scan_jpeg());
}

TEST(PdfScanned, MergingPagesWithTroubles) {
  // The region has no size of its own. The page carries a scale of 1 and a size of 10 x 20, which
  // the merge must copy into the region.
  auto page = [](std::uint64_t n, std::string text, float confidence) {
    Region r{confidence, 0, text.size() - 1, n, std::nullopt, std::nullopt};
    return RecognisedPage{{text, {r}}, n, {1, 1}, {10, 20}};
  };
  // Page 2 gave nothing: page 3 still stands after two form feeds.
  auto gap = merge_recognised({page(1, "one\n", 0.9f), page(3, "three\n", 0.9f)},
                              {"page 2 could not be recognised at all"});
  // "one" brings its newline plus a newline and a form feed; the empty page 2 adds a bare form
  // feed. "three" therefore starts at 7, and counting form feeds still gives its page number.
  EXPECT_EQ(gap.text, "one\n\n\f\fthree\n");
  EXPECT_EQ(gap.note, "page 2 could not be recognised at all");
  EXPECT_EQ(gap.regions.at(1).start, gap.text.find("three"));
  EXPECT_EQ(gap.regions.at(1).size, (std::array<float, 2>{10, 20}));

  // 0.8799 rounds to 88% in the message but is still below the limit, so the comparison must use
  // the unrounded value. The page loses its text and region and keeps its place, which is why
  // "clear" starts at 1.
  auto unclear = merge_recognised({page(1, "blurred\n", 0.8799f), page(2, "clear\n", 0.95f)}, {});
  EXPECT_EQ(unclear.text, "\fclear\n");
  EXPECT_EQ(unclear.note,
            "page 1 came out too unclear to trust: the reader was 88% sure of it and will not "
            "report below 88%. A misread price looks exactly like a price, so nothing has been "
            "taken from it.");
  ASSERT_EQ(unclear.regions.size(), 1u);
  EXPECT_EQ(unclear.regions[0].start, 1u);

  auto nothing = merge_recognised({}, {"page 1 a", "page 2 b"});
  // Having no readable page still counts as a replacement, with empty text; the troubles are
  // joined by one space.
  EXPECT_TRUE(nothing.replaced);
  EXPECT_EQ(nothing.text, "");
  EXPECT_EQ(nothing.note, "page 1 a page 2 b");
  EXPECT_FALSE(merge_recognised({page(1, "x\n", 0.9f)}, {}).note);
}

// A page whose picture sits `depth` page-tree levels below the node holding the media box.
std::filesystem::path nested(const ScratchFolder& dir, int depth, QPDFObjectHandle box) {
  QPDF pdf;
  pdf.emptyPDF();
  auto root = pdf.getRoot().getKey("/Pages");
  root.replaceKey("/MediaBox", box);
  auto parent = root;
  // Starts at 1, so a depth of 1 hangs the page straight under the root and a depth of 3 puts two
  // nodes between them.
  for (int i = 1; i < depth; ++i) {
    auto node =
        pdf.makeIndirectObject(QPDFObjectHandle::parse("<< /Type /Pages /Kids [] /Count 1 >>"));
    // The tree is linked by hand in both directions: /Kids leads down to the page, and /Parent is
    // the way up to an inherited media box.
    node.replaceKey("/Parent", parent);
    parent.getKey("/Kids").appendItem(node);
    parent.replaceKey("/Count", integer(1));
    parent = node;
  }
  // The page gets no /MediaBox of its own, so the one on the root is the sole source of its size.
  auto page = pdf.makeIndirectObject(QPDFObjectHandle::parse("<< /Type /Page >>"));
  page.replaceKey("/Parent", parent);
  page.replaceKey("/Resources", xobjects({{"/Im0", jpeg_image(pdf, scan_jpeg(), 850, 1100)}}));
  page.replaceKey("/Contents", QPDFObjectHandle::newStream(&pdf, "q 612 0 0 792 0 0 cm /Im0 Do Q"));
  parent.getKey("/Kids").appendItem(page);
  parent.replaceKey("/Count", integer(1));
  const auto path = dir / ("nested" + std::to_string(depth) + ".pdf");
  testing::write_pdf(pdf, path);
  return path;
}

TEST(PdfScanned, PicturesAndMediaBoxes) {
  ScratchFolder dir;
  const auto letter = QPDFObjectHandle::newArray(QPDFObjectHandle::Rectangle(0, 0, 612, 792));
  struct Case {
    int depth;
    QPDFObjectHandle box;
    std::array<float, 2> scale, size;
  };
  // A usable box gives 612 / 850 = 0.72 and 792 / 1100 = 0.72. When the box is too far up or has
  // no height, the scale is 1 and the page size is the image's 850 x 1100 pixels. Corners given in
  // reverse order still count as a 612 x 792 page.
  const Case cases[] = {
      {3, letter, {0.72f, 0.72f}, {612, 792}},  // inherited from two levels up
      {9, letter, {1, 1}, {850, 1100}},         // nine levels up: not found
      {1, QPDFObjectHandle::parse("[0 0 612 0]"), {1, 1}, {850, 1100}},
      {1, QPDFObjectHandle::parse("[612 792 0 0]"), {0.72f, 0.72f}, {612, 792}},
  };
  for (const auto& c : cases) {
    auto pdf = load_pdf(nested(dir, c.depth, c.box));
    ASSERT_TRUE(pdf);
    const auto walked = page_pictures(**pdf);
    ASSERT_EQ(walked.pictures.size(), 1u) << c.depth;
    EXPECT_FLOAT_EQ(walked.pictures[0].scale[0], c.scale[0]) << c.depth;
    EXPECT_FLOAT_EQ(walked.pictures[0].scale[1], c.scale[1]) << c.depth;
    EXPECT_EQ(walked.pictures[0].size, c.size) << c.depth;
  }

  // The largest image wins wherever it is listed; of two equal ones the first.
  QPDF pdf;
  pdf.emptyPDF();
  const auto small = testing::jpeg_of_text(100, 100, "thumb");
  testing::add_page(pdf, "",
                    xobjects({{"/A", jpeg_image(pdf, small, 100, 100)},
                              {"/B", jpeg_image(pdf, scan_jpeg(), 2480, 3508)}}));
  testing::add_page(pdf, "",
                    xobjects({{"/A", jpeg_image(pdf, scan_jpeg(), 2480, 3508)},
                              {"/B", jpeg_image(pdf, small, 100, 100)}}));
  // Both claim 50 x 50 but hold different JPEGs, so the bytes show which one was taken.
  testing::add_page(pdf, "",
                    xobjects({{"/A", jpeg_image(pdf, small, 50, 50)},
                              {"/B", jpeg_image(pdf, scan_jpeg(), 50, 50)}}));
  testing::add_page(pdf, "BT ET");
  // This palette sits directly in the dictionary, where it is seen and refused.
  auto palette = testing::image_stream(
      pdf, "x", QPDFObjectHandle::newNull(),
      {{"/Width", integer(4)},
       {"/Height", integer(4)},
       {"/ColorSpace", QPDFObjectHandle::parse("[/Indexed /DeviceRGB 1 <000000ffffff>]")}});
  testing::add_page(pdf, "", xobjects({{"/P", pdf.makeIndirectObject(palette)}}));
  testing::write_pdf(pdf, dir / "choices.pdf");
  auto loaded = load_pdf(dir / "choices.pdf");
  ASSERT_TRUE(loaded);
  const auto walked = page_pictures(**loaded);
  // Five pages give three pictures and two troubles: a page that yields nothing does not stop the
  // walk.
  ASSERT_EQ(walked.pictures.size(), 3u);
  EXPECT_EQ(walked.pictures[0].bytes, scan_jpeg());
  EXPECT_EQ(walked.pictures[1].bytes, scan_jpeg());
  EXPECT_EQ(walked.pictures[2].bytes, small);
  // The second sentence is the ending that pixels() returns, with the page put in front as its
  // subject.
  EXPECT_EQ(walked.troubles,
            (std::vector<std::string>{
                "page 4 has no images on it, so there is nothing to recognise",
                "page 5 is stored against a colour palette, which this cannot open. Re-export "
                "the PDF, or export the page as a picture and drop that in instead."}));
}

TEST(PdfScanned, WhatAScanReadingKeepsAndReplaces) {
  ScratchFolder dir;
  testing::cairo_pdf(dir / "five.pdf", {{{"Five words of real text", 10, 80}}});

  // No pictures anywhere: nothing was read, so the few words stay; the note says why.
  FakeRecogniser fake;
  const auto bare = read_pdf(dir / "five.pdf", fake.source());
  EXPECT_EQ(bare.text, "Five words of real text\n");
  EXPECT_EQ(bare.regions.size(), 1u);
  EXPECT_EQ(bare.refusal, "page 1 has no images on it, so there is nothing to recognise");
  EXPECT_TRUE(fake.calls.empty());

  // The recogniser cannot start: the words and their region stay.
  const auto kept =
      read_pdf(dir / "five.pdf", []() -> support::Result<const Recognise*, std::string> {
        // The source itself fails here, before any page is read, and its message becomes the
        // refusal unchanged.
        return std::unexpected(std::string("the engine is missing"));
      });
  EXPECT_EQ(kept.text, "Five words of real text\n");
  EXPECT_EQ(kept.regions.size(), 1u);
  EXPECT_EQ(kept.refusal, "the engine is missing");

  // A page without pictures and a page the recogniser cannot read: one space between.
  QPDF pdf;
  pdf.emptyPDF();
  testing::add_page(pdf, "BT ET");
  testing::add_page(pdf, "", xobjects({{"/Im0", jpeg_image(pdf, scan_jpeg(), 850, 1100)}}));
  testing::write_pdf(pdf, dir / "two.pdf");
  FakeRecogniser blind;
  // Page 2 has a picture and reaches the recogniser, which gives nothing back. Page 1 fails
  // earlier, for want of a picture, and the note lists both in page order.
  blind.answers[2] = std::nullopt;
  const auto both = read_pdf(dir / "two.pdf", blind.source());
  EXPECT_EQ(both.refusal,
            "page 1 has no images on it, so there is nothing to recognise page 2 could not be "
            "recognised at all");
  EXPECT_EQ(both.text, "");

  // Opening a pipe for reading can block until something writes to it, so it has to be refused by
  // its file type before it is opened.
  const auto fifo = dir / "pipe.pdf";
  ASSERT_EQ(::mkfifo(fifo.c_str(), 0600), 0);
  EXPECT_EQ(recognise_scanned(fifo, fake.source()).note,
            "this PDF could not be opened: is not an ordinary file (a pipe, device or socket), so "
            "it has not been opened");
  const auto missing = recognise_scanned(dir / "missing.pdf", fake.source());
  // Nothing was read, so `replaced` stays false and a caller can tell this from a scan whose pages
  // came out empty.
  EXPECT_FALSE(missing.replaced);
  EXPECT_TRUE(missing.note->starts_with("this PDF could not be opened: ")) << *missing.note;
}

TEST(PdfScanned, TheRealRecogniserReadsAScannedPage) {
  // Must run before from_pdf(), which takes no engine source and so uses the real recogniser.
  testing::use_installed_models();
  ScratchFolder dir;
  QPDF pdf;
  pdf.emptyPDF();
  const auto scan =
      testing::jpeg_of_text(1275, 1650, "The quick brown fox jumps over the lazy dog", 40);
  testing::add_page(pdf, "q 612 0 0 792 0 0 cm /Im0 Do Q",
                    xobjects({{"/Im0", jpeg_image(pdf, scan, 1275, 1650)}}));
  testing::write_pdf(pdf, dir / "scan.pdf");
  const auto read = from_pdf(dir / "scan.pdf");
  ASSERT_FALSE(read.refusal) << *read.refusal;
  EXPECT_EQ(read.text, "The quick brown fox jumps over the lazy dog\n");
  ASSERT_EQ(read.regions.size(), 1u);
  const auto& r = read.regions[0];
  // Below 0.88 the page's text would have been withheld, so a lower confidence could not have
  // produced the text above.
  EXPECT_GE(*r.confidence, 0.88f);
  EXPECT_EQ(r.size, (std::array<float, 2>{612, 792}));
  ASSERT_TRUE(r.rect);
  // Drawn from x 127 and a baseline at y 330 of 1650 pixels: in page units about 61 and 158.
  EXPECT_NEAR((*r.rect)[0], 127 * 0.48, 12);
  // The scale is 612 / 1275 = 0.48. Top plus height is the lower edge of the box, which should lie
  // near the baseline; 12 page units allow about 25 pixels either way.
  EXPECT_NEAR((*r.rect)[1] + (*r.rect)[3], 330 * 0.48, 12);
}

}  // namespace
}  // namespace parimonde::ingest
