/*
 * Writes small PDFs to a scratch folder and checks what reading them yields: text with heading
 * marks, one region a page, refusals and the list of embedded JPEGs. Most tests go through
 * read_pdf(), which takes the text layer first and turns to recognition when it holds too few
 * words. A counting recogniser that reads nothing shows whether that second path was taken.
 * Joining pages and listing pictures are also tested directly, because their offsets into the
 * joined text must agree.
 */
#include <gtest/gtest.h>

#include "ingest/documents/open.hpp"
#include "ingest/documents/pdf_reader.hpp"
#include "ingest/documents/pdf_text.hpp"
#include "ingest/documents/tests/pdf_fixtures.hpp"
#include "ingest/tests/scratch_folder.hpp"

namespace parimonde::ingest {
namespace {

using testing::Drawn;
using testing::ScratchFolder;

// Counts the recogniser's calls; reads nothing.
struct Counting final : Recognise {
  // The method is const in the interface, so the counter it raises has to be mutable.
  std::optional<Recognised> read_page(std::string_view, std::uint64_t) const override {
    ++calls;
    return std::nullopt;
  }
  // The returned function captures `this`, so the Counting object must outlive every read that
  // uses it.
  EngineSource source() const {
    return [this]() -> support::Result<const Recognise*, std::string> { return this; };
  }
  mutable int calls = 0;
};

// Lines are size 10 and 14 points apart, starting at `from`. Each has 11 words, so two of them
// already exceed the nineteen at which recognition starts.
std::vector<Drawn> body(double from, int lines = 4) {
  std::vector<Drawn> out;
  for (int i = 0; i < lines; ++i)
    out.push_back(
        {"plain body text line that runs on for a while " + std::to_string(i), 10, from + 14 * i});
  return out;
}

// Takes `a` by value and appends to that copy, so chains of temporaries work and `b` stays
// untouched.
std::vector<Drawn> operator+(std::vector<Drawn> a, const std::vector<Drawn>& b) {
  a.insert(a.end(), b.begin(), b.end());
  return a;
}

// With sizes 20, 14 and 10 on the page, 20 becomes "#" and 14 becomes "##".
TEST(PdfReader, HeadingsByTypeSize) {
  ScratchFolder dir;
  const std::vector<std::vector<Drawn>> titled{
      std::vector<Drawn>{{"Annual Report", 20, 60}, {"First Part", 14, 100}} + body(130) +
      std::vector<Drawn>{{"Second Part", 14, 220}} + body(250)};
  testing::cairo_pdf(dir / "titled.pdf", titled);
  Counting ocr;
  const auto read = read_pdf(dir / "titled.pdf", ocr.source());
  EXPECT_EQ(ocr.calls, 0);
  EXPECT_FALSE(read.refusal);
  EXPECT_TRUE(read.text.starts_with("# Annual Report\n## First Part\nplain body")) << read.text;
  EXPECT_NE(read.text.find("\n## Second Part\nplain body"), std::string::npos) << read.text;

  // Without the 20-point line the two 14-point lines are not promoted to "#"; they stay plain
  // text.
  std::vector<std::vector<Drawn>> untitled = titled;
  untitled[0].erase(untitled[0].begin());
  testing::cairo_pdf(dir / "untitled.pdf", untitled);
  const auto plain = read_pdf(dir / "untitled.pdf", ocr.source());
  EXPECT_EQ(plain.text.find('#'), std::string::npos) << plain.text;
  EXPECT_TRUE(plain.text.starts_with("First Part\nplain body")) << plain.text;
}

TEST(PdfReader, PagesJoinWithFormFeedsAndOneRegionEach) {
  ScratchFolder dir;
  testing::cairo_pdf(dir / "three.pdf", {{{"ab", 10, 80}}, {{"cd", 10, 80}}, {{"ef", 10, 80}}});
  auto doc = PdfText::open(dir / "three.pdf");
  ASSERT_TRUE(doc);
  std::vector<std::string> texts;
  // Pages are numbered from 1, and each page's text ends with its own newline.
  for (std::uint64_t n = 1; n <= 3; ++n) texts.push_back(*doc->page(n)->text());
  const auto joined = join_pages(texts);
  EXPECT_EQ(joined.text, "ab\n\fcd\n\fef\n");
  ASSERT_EQ(joined.regions.size(), 3u);
  // A page is 3 bytes with its newline and the form feed adds one, so page k + 1 covers 4k to 4k +
  // 3: the second is 4 to 7. The region includes the newline but not the form feed. Text-layer
  // regions carry no confidence, rectangle or page size.
  for (std::uint64_t k = 0; k < 3; ++k) {
    EXPECT_EQ(joined.regions[k].start, 4 * k);
    EXPECT_EQ(joined.regions[k].end, 4 * k + 3);
    EXPECT_EQ(joined.regions[k].page, k + 1);
    EXPECT_FALSE(joined.regions[k].confidence || joined.regions[k].rect || joined.regions[k].size);
  }
  EXPECT_EQ(join_pages({}).text, "");
}

TEST(PdfReader, EncryptedAndFailingPages) {
  ScratchFolder dir;
  const std::vector<std::vector<Drawn>> pages{
      std::vector<Drawn>{{"Big Title", 20, 60}, {"One", 14, 100}, {"Two", 14, 120}} + body(150),
      body(80), body(80)};
  testing::cairo_pdf(dir / "plain.pdf", pages);
  // An empty password must open without asking and give the same text as the plain file, headings
  // included.
  testing::encrypt_pdf(dir / "plain.pdf", dir / "empty-password.pdf", "");
  testing::encrypt_pdf(dir / "plain.pdf", dir / "password.pdf", "secret");
  Counting ocr;
  const auto plain = read_pdf(dir / "plain.pdf", ocr.source());
  const auto opened = read_pdf(dir / "empty-password.pdf", ocr.source());
  EXPECT_EQ(opened.text, plain.text);
  EXPECT_TRUE(opened.text.starts_with("# Big Title\n")) << opened.text;
  const auto locked = read_pdf(dir / "password.pdf", ocr.source());
  ASSERT_TRUE(locked.refusal);
  EXPECT_TRUE(locked.refusal->starts_with("this PDF could not be read: PDF error: "))
      << *locked.refusal;
  EXPECT_EQ(locked.text, "");

  // Page 3 is not a page: pages 1 and 2 stand, and with the layout run broken no heading
  // is marked.
  QPDF pdf;
  pdf.processFile((dir / "plain.pdf").c_str());
  auto kids = pdf.getRoot().getKey("/Pages").getKey("/Kids");
  kids.setArrayItem(2, pdf.makeIndirectObject(QPDFObjectHandle::newInteger(42)));
  testing::write_pdf(pdf, dir / "broken.pdf");
  const auto broken = read_pdf(dir / "broken.pdf", ocr.source());
  ASSERT_EQ(broken.regions.size(), 2u);
  // One form feed separates the two pages that stand; the failed third page adds neither a
  // separator nor a region.
  EXPECT_EQ(std::count(broken.text.begin(), broken.text.end(), '\f'), 1);
  EXPECT_TRUE(broken.text.starts_with("Big Title\nOne\nTwo\n")) << broken.text;
  // The counter is shared by the four reads above, so this also covers the locked and the broken
  // file.
  EXPECT_EQ(ocr.calls, 0);
}

TEST(PdfReader, RecognitionRunsAtNineteenWordsOrFewer) {
  ScratchFolder dir;
  const std::string nineteen =
      "one two three four five six seven eight nine ten eleven twelve thirteen fourteen "
      "fifteen sixteen seventeen eighteen nineteen";
  testing::cairo_pdf(dir / "19.pdf", {{{nineteen, 10, 80}}});
  testing::cairo_pdf(dir / "20.pdf", {{{nineteen + " twenty", 8, 80}}});
  Counting ocr;
  const auto twenty = read_pdf(dir / "20.pdf", ocr.source());
  EXPECT_FALSE(twenty.refusal);
  EXPECT_EQ(twenty.text, nineteen + " twenty\n");
  const auto few = read_pdf(dir / "19.pdf", ocr.source());
  // This sentence comes from the search for page pictures, so it shows that nineteen words led to
  // recognition and twenty did not.
  EXPECT_EQ(few.refusal, "page 1 has no images on it, so there is nothing to recognise");
}

TEST(PdfReader, EmbeddedPictures) {
  ScratchFolder dir;
  QPDF pdf;
  pdf.emptyPDF();
  const auto jpeg = testing::jpeg_of_text(40, 30, "x");
  // Both kinds of stream claim 40 x 30 pixels; the raw one has 40 * 30 * 3 = 3600 bytes, so it is
  // a valid RGB picture that is not a JPEG.
  auto image = [&](const std::string& raw, QPDFObjectHandle filter) {
    return pdf.makeIndirectObject(testing::image_stream(
        pdf, raw, filter, {{"/Width", testing::integer(40)}, {"/Height", testing::integer(30)}}));
  };
  auto resources = [](std::initializer_list<std::pair<const char*, QPDFObjectHandle>> images) {
    auto x = QPDFObjectHandle::newDictionary();
    for (auto& [k, v] : images) x.replaceKey(k, v);
    auto r = QPDFObjectHandle::newDictionary();
    r.replaceKey("/XObject", x);
    return r;
  };
  testing::add_page(
      pdf, "BT ET",
      resources({{"/Im0", image(jpeg, testing::name("/DCTDecode"))},
                 {"/Im1", image(std::string(3600, 'r'), QPDFObjectHandle::newNull())}}));
  // Page 2 holds the same JPEG, but its resources sit behind a reference, and such pictures are
  // not listed.
  testing::add_page(
      pdf, "BT ET",
      pdf.makeIndirectObject(resources({{"/Im0", image(jpeg, testing::name("/DCTDecode"))}})));
  // Here the resources are direct and the /XObject dictionary is the reference; page 3 is not
  // listed either.
  auto indirect_x = QPDFObjectHandle::newDictionary();
  indirect_x.replaceKey(
      "/XObject",
      pdf.makeIndirectObject(
          resources({{"/Im0", image(jpeg, testing::name("/DCTDecode"))}}).getKey("/XObject")));
  testing::add_page(pdf, "BT ET", indirect_x);
  testing::add_page(pdf, "BT ET",
                    resources({{"/Im7", image(testing::deflated(jpeg),
                                              testing::names({"/FlateDecode", "/DCTDecode"}))}}));
  testing::write_pdf(pdf, dir / "pictures.pdf");

  const std::string text = "one\n\ftwo\n\fthree\n";
  const auto found = embedded_pictures(dir / "pictures.pdf", text);
  // Of the five images, Im0 on page 1 and Im7 on page 4 qualify. The raw samples and the two
  // behind references are passed over without an error.
  ASSERT_EQ(found.size(), 2u);
  EXPECT_EQ(found[0].name, "Im0");
  EXPECT_EQ(found[0].kind, "jpeg");
  EXPECT_EQ(found[0].page, 1u);
  EXPECT_EQ(found[0].at, 0u);
  EXPECT_EQ(found[0].bytes, jpeg);
  EXPECT_EQ(found[1].name, "Im7");
  EXPECT_EQ(found[1].page, 4u);
  // The text has page starts at 0, 5 and 10, so page 4 falls back to 10.
  EXPECT_EQ(found[1].at, text.rfind('\f') + 1);  // fewer page starts than pages: the last
  EXPECT_EQ(found[1].bytes, jpeg);
}

TEST(PdfReader, ThroughTheDispatcher) {
  ScratchFolder dir;
  // Three lines make 33 words, enough for the text layer to stand without recognition.
  testing::cairo_pdf(dir / "doc.pdf", {body(80, 3)});
  const auto read = open(dir / "doc.pdf");
  EXPECT_FALSE(read.refusal) << *read.refusal;
  EXPECT_TRUE(read.text.starts_with("plain body text line")) << read.text;
  EXPECT_EQ(read.regions.size(), 1u);
  // The content is no PDF, yet the refusal is the PDF reader's, so the file name is enough to send
  // it there.
  EXPECT_TRUE(open(dir.write("bad.pdf", "not a pdf"))
                  .refusal->starts_with("this PDF could not be read: PDF error: "));
}

}  // namespace
}  // namespace parimonde::ingest
