/*
 * Checks PDF text extraction on files drawn on the spot: the text of each page, a layout gathered
 * from several pages, and the error strings for files that cannot be opened. Each test makes its
 * PDFs in a scratch folder, opens them through PdfText and compares the result with what was
 * drawn. The first test also counts the process's open descriptors around the life of the
 * document, which has to end before the second count.
 */
#include <gtest/gtest.h>

#include <cmath>

#include "ingest/documents/pdf_text.hpp"
#include "ingest/documents/tests/pdf_fixtures.hpp"
#include "ingest/tests/scratch_folder.hpp"

namespace parimonde::ingest {
namespace {

using testing::Drawn;
using testing::ScratchFolder;

// Counts the entries of /proc/self/fd, so it needs Linux's proc file system. The iterator's own
// descriptor is counted too, but in both calls alike, and only the difference matters.
std::size_t open_descriptors() {
  return static_cast<std::size_t>(
      std::distance(std::filesystem::directory_iterator("/proc/self/fd"), {}));
}

TEST(PdfText, PageTextsAndTheirLayout) {
  ScratchFolder dir;
  testing::cairo_pdf(
      dir / "doc.pdf",
      {{{"The Title", 20, 80}, {"Body text here", 10, 120}}, {{"Second page words", 10, 80}}, {}});
  const auto before = open_descriptors();
  {
    // The enclosing block ends the document's life before the descriptors are counted again.
    auto doc = PdfText::open(dir / "doc.pdf");
    ASSERT_TRUE(doc) << doc.error();
    ASSERT_EQ(doc->page_count(), 3u);
    // Pages are numbered from 1, so both 0 and one past the last give no page.
    EXPECT_FALSE(doc->page(4));
    EXPECT_FALSE(doc->page(0));

    PdfLayout layout;
    std::vector<std::string> texts;
    for (std::uint64_t n = 1; n <= 3; ++n) {
      auto page = doc->page(n);
      ASSERT_TRUE(page);
      texts.push_back(page->text().value_or("?"));
      // One layout takes in all three pages in order. The empty page gets an entry too, so an
      // index stays the page number less one.
      EXPECT_TRUE(page->lay_out(layout));
    }
    EXPECT_EQ(texts,
              (std::vector<std::string>{"The Title\nBody text here", "Second page words", ""}));
    const auto& pages = layout.pages();
    ASSERT_EQ(pages.size(), 3u);
    ASSERT_EQ(pages[0].size(), 2u);
    EXPECT_EQ(pages[0][0].text, "The Title");
    EXPECT_NEAR(pages[0][0].mean_size(), 20, 0.01);
    EXPECT_EQ(pages[0][1].text, "Body text here");
    EXPECT_NEAR(pages[0][1].mean_size(), 10, 0.01);
    ASSERT_EQ(pages[1].size(), 1u);
    EXPECT_EQ(pages[1][0].text, "Second page words");
    EXPECT_TRUE(pages[2].empty());
  }
  EXPECT_EQ(open_descriptors(), before);  // poppler closed what it was handed
}

TEST(PdfText, EncryptedAndBrokenFiles) {
  ScratchFolder dir;
  testing::cairo_pdf(dir / "plain.pdf", {{{"Locked words", 10, 80}}});
  testing::encrypt_pdf(dir / "plain.pdf", dir / "open.pdf", "");
  testing::encrypt_pdf(dir / "plain.pdf", dir / "locked.pdf", "secret");

  auto open = PdfText::open(dir / "open.pdf");
  ASSERT_TRUE(open) << open.error();
  EXPECT_EQ(open->page(1)->text(), "Locked words");

  const auto locked = PdfText::open(dir / "locked.pdf");
  ASSERT_FALSE(locked);
  EXPECT_TRUE(locked.error().starts_with("PDF error: ")) << locked.error();

  const auto junk = PdfText::open(dir.write("junk.pdf", "no pdf here"));
  ASSERT_FALSE(junk);
  EXPECT_TRUE(junk.error().starts_with("PDF error: ")) << junk.error();

  // The prefix tells a missing file, an IO error, from the locked and junk files above, which are
  // PDF errors.
  const auto missing = PdfText::open(dir / "missing.pdf");
  ASSERT_FALSE(missing);
  EXPECT_TRUE(missing.error().starts_with("IO error: ")) << missing.error();
}

}  // namespace
}  // namespace parimonde::ingest
