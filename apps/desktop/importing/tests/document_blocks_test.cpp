/*
 * Pins down how read_blocks cuts an opened document into blocks and what it attaches to them: an
 * identifier, the proposals that own the block, and where its text came from. The tests hand it an
 * ingest::Opened built in memory, so the document paths are plain text that goes into identifiers
 * and provenance. Plain text is covered first, then text with regions, where page, confidence,
 * rectangle and picture come in. Only the last test gives a pictures folder, and only there is a
 * file written to disk.
 */
#include <gtest/gtest.h>

#include <filesystem>

#include "apps/desktop/importing/document_blocks.hpp"
#include "ingest/tests/scratch_folder.hpp"

namespace parimonde::desktop::importing {
namespace {

using ingest::testing::ScratchFolder;
using store::model::FocalRegion;

// The four empty members include the regions and inline pictures, which the later tests fill in
// after this call.
ingest::Opened typed(std::string text) { return {std::move(text), {}, {}, {}, {}}; }

std::vector<std::string> ids(const std::vector<ReadBlock>& read) {
  std::vector<std::string> out;
  for (const auto& r : read) out.push_back(r.block.id);
  return out;
}

// An identifier is a 16-character key for document and decision, one separator, a 16-character key
// for the text, then ":" and how many earlier blocks had the same text.
TEST(ReadBlocks, IdentifiersAreStablePerDocumentAndDecision) {
  const auto doc = typed("Same.\n\nOther.\n\nSame.\n\nSame.\n");
  const auto read = read_blocks("/docs/a.txt", "dec-1", doc, {}, std::nullopt);
  ASSERT_EQ(read.size(), 4u);
  const auto first = read[0].block.id;
  // 16 + 1 + 16 + 2 = 35 characters, which holds only while the repeat count has a single digit.
  EXPECT_EQ(first.size(), 16 + 1 + 16 + 2u);
  EXPECT_TRUE(first.ends_with(":0"));
  // "Same." stands at places 0, 2 and 3, so its counts are 0, 1 and 2 and everything before the
  // count is equal. Without the count the three blocks would share one identifier.
  EXPECT_EQ(read[2].block.id, first.substr(0, first.size() - 1) + "1");
  EXPECT_EQ(read[3].block.id, first.substr(0, first.size() - 1) + "2");
  EXPECT_EQ(read[1].block.id.substr(0, 17), first.substr(0, 17));  // one document key
  EXPECT_NE(read[1].block.id.substr(17, 16), first.substr(17, 16));
  for (std::size_t i = 0; i < read.size(); ++i) EXPECT_EQ(read[i].block.position, i);
  EXPECT_EQ(read[2].block.line_start, 5u);

  EXPECT_EQ(read_blocks("/docs/a.txt", "dec-1", doc, {}, std::nullopt), read);
  const auto other = ids(read_blocks("/docs/a.txt", "dec-2", doc, {}, std::nullopt));
  // The decision changes only the first 16 characters. The separator, text key and count after
  // them stay the same for the same text.
  EXPECT_NE(other[0].substr(0, 16), first.substr(0, 16));
  EXPECT_EQ(other[0].substr(16), first.substr(16));
  EXPECT_NE(ids(read_blocks("/docs/b.txt", "dec-1", doc, {}, std::nullopt))[0], first);
  EXPECT_TRUE(read_blocks("/docs/a.txt", "dec-1", typed(" \n\n "), {}, std::nullopt).empty());
}

// Owners are indexes into the proposals, in ascending order. Proposals cite blocks by place,
// counted from 1, so "B002" is read[1]. That block is listed by proposal 0 and names Alder (1) and
// Birch (2), which gives {0, 1, 2}. Birch lists no block at all and still owns this one by its
// name.
TEST(ReadBlocks, OwnersFromListsAndFromNames) {
  const auto doc = typed("Alder is warm.\n\nAlder and Birch are both good.\n\nNothing here.");
  const std::vector<interpret::Proposed> proposals{
      {"Summary", {"B002"}, "", {}},
      {"Alder", {"B001"}, "", {}},
      {"Birch", {}, "", {}},
  };
  const auto read = read_blocks("/d.txt", "dec", doc, proposals, std::nullopt);
  ASSERT_EQ(read.size(), 3u);
  EXPECT_EQ(read[0].owners, (std::vector<std::size_t>{1}));
  EXPECT_EQ(read[1].owners, (std::vector<std::size_t>{0, 1, 2}));
  EXPECT_TRUE(read[2].owners.empty());
  // One name alone does not place a block no proposal lists.
  const auto alone =
      read_blocks("/d.txt", "dec", typed("x\n\ny\n\nBirch is cold."), proposals, std::nullopt);
  EXPECT_TRUE(alone[2].owners.empty());
}

// Context on either side of a quote is limited to 240 bytes, not counting the ellipsis that marks
// a cut. Before the middle block stand 241 + 2 = 243 bytes, so three go: the two of the é and one
// "a", leaving 238.
TEST(ReadBlocks, TypedTextQuotesWithCutContext) {
  const std::string head = "\xC3\xA9" + std::string(239, 'a');  // 241 bytes
  const std::string tail = std::string(239, 'b') + "\xC3\xA9";  // 241 bytes
  const auto doc = typed(head + "\n\nMiddle words.\n\n" + tail + "\n");
  const auto read = read_blocks("/d.txt", "dec", doc, {}, std::nullopt);
  ASSERT_EQ(read.size(), 3u);
  const auto& p = *read[1].block.provenance;
  EXPECT_EQ(p.document, "/d.txt");
  EXPECT_EQ(p.span.quote, "Middle words.");
  // 243 bytes before and 244 after: each cut to 240 behind or before the ellipsis.
  EXPECT_EQ(p.span.before, "\xE2\x80\xA6" + std::string(238, 'a') + "\n\n");
  EXPECT_EQ(p.span.after, "\n\n" + std::string(238, 'b') + "\xE2\x80\xA6");
  const auto& first = *read[0].block.provenance;
  // Nothing was cut at the document's start or end, so no ellipsis appears there. Before the last
  // block stand 241 + 2 + 13 + 2 = 258 bytes, which is over the limit.
  EXPECT_EQ(first.span.before, "");
  EXPECT_EQ(first.span.quote, head);
  const auto& last = *read[2].block.provenance;
  EXPECT_TRUE(last.span.before.starts_with("\xE2\x80\xA6"));
  EXPECT_EQ(last.span.after, "\n");
  // Typed text has no regions, so everything that describes a place on a page stays unset.
  EXPECT_FALSE(p.page || p.picture || p.rect || p.confidence || p.sheet);
}

// Both cuts move forward to the next character boundary, so the context may miss the limit by a
// byte: 239 bytes are kept before the block and 241 after it. A cut inside a character would leave
// invalid UTF-8 in the provenance.
TEST(ReadBlocks, MultiByteCharacterAtTheMarkStaysWhole) {
  const std::string e = "\xC3\xA9";
  // 241 bytes before the block: the cut at byte 1 falls inside the leading é.
  const std::string text =
      e + std::string(237, 'a') + "\n\nBody\n\n" + std::string(237, 'b') + e + "zz";
  const auto read = read_blocks("/d.txt", "dec", typed(text), {}, std::nullopt);
  ASSERT_EQ(read.size(), 3u);
  const auto& span = read[1].block.provenance->span;
  EXPECT_EQ(span.before, "\xE2\x80\xA6" + std::string(237, 'a') + "\n\n");
  // 243 bytes after it: byte 240 is the second byte of an é, which is kept whole.
  EXPECT_EQ(span.after, "\n\n" + std::string(237, 'b') + e + "\xE2\x80\xA6");
}

// The arguments are in reading order, while the aggregate wants confidence first. Start and end
// are byte offsets with the end excluded, and the rectangle is x, y, width, height in the units of
// the page size.
ingest::Region region(std::uint64_t start, std::uint64_t end, std::uint64_t page,
                      std::optional<float> confidence, std::array<float, 4> rect,
                      std::optional<std::array<float, 2>> size) {
  return {confidence, start, end, page, rect, size};
}

// Rectangles become fractions of the page size: 10/100, 20/200, 30/100 and 40/200 give 0.1, 0.1,
// 0.3 and 0.2.
TEST(ReadBlocks, RecognisedPictureGivesItsOwnPathAndClampedFractions) {
  ingest::Opened scan = typed("First line\n\nSecond line");
  scan.regions = {region(0, 10, 1, 0.9f, {10, 20, 30, 40}, std::array<float, 2>{100, 200}),
                  region(12, 23, 1, 0.5f, {50, 150, 80, 90}, std::array<float, 2>{100, 200}),
                  region(12, 23, 2, 0.1f, {0, 0, 1, 1}, std::array<float, 2>{100, 200})};
  const auto read = read_blocks("/scans/page.png", "dec", scan, {}, std::nullopt);
  ASSERT_EQ(read.size(), 2u);
  const auto& a = *read[0].block.provenance;
  EXPECT_EQ(a.page, 1u);
  EXPECT_EQ(a.picture, "/scans/page.png");
  EXPECT_EQ(a.confidence, 0.9f);
  EXPECT_EQ(a.rect, (FocalRegion{0.1f, 0.1f, 0.3f, 0.2f}));
  // The second block: page 1 fixed first, the page 2 region left out; its rectangle runs
  // past the picture and is clamped.
  const auto& b = *read[1].block.provenance;
  EXPECT_EQ(b.page, 1u);
  EXPECT_EQ(b.confidence, 0.5f);
  ASSERT_TRUE(b.rect);
  // Width 80/100 = 0.8 from x 0.5 would end at 1.3, so it is cut to 0.5. Height 90/200 = 0.45 from
  // y 0.75 is cut to 0.25 in the same way.
  EXPECT_FLOAT_EQ(b.rect->x, 0.5f);
  EXPECT_FLOAT_EQ(b.rect->y, 0.75f);
  EXPECT_FLOAT_EQ(b.rect->width, 0.5f);
  EXPECT_FLOAT_EQ(b.rect->height, 0.25f);
}

TEST(ReadBlocks, PagePicturesOfARecognisedDocument) {
  ingest::Opened pdf = typed("Page one text\n\fPage two text\n\nTyped words");
  // Both begin as PNG data, while the entries below label them "jpeg" and ".jpg". The stored name
  // must follow the bytes and not those labels.
  const std::string small = "\x89PNG small", large = "\x89PNG a larger picture";
  pdf.inline_pictures = {{0, 2, "\xFF\xD8\xFF page two", "png", "x.gif"},
                         {0, 1, small, "jpeg", "one.jpg"},
                         {0, 1, large, "jpeg", "two.jpg"}};
  pdf.regions = {region(0, 13, 1, 0.8f, {0, 0, 10, 10}, std::nullopt),
                 region(14, 27, 2, 0.7f, {0, 0, 10, 10}, std::array<float, 2>{20, 20}),
                 region(29, 40, 3, std::nullopt, {0, 0, 1, 1}, std::nullopt)};
  // Without a pictures folder: confidence and rectangle where known, no picture.
  const auto bare = read_blocks("/d/r.pdf", "dec", pdf, {}, std::nullopt);
  // One line feed and a form feed do not end a block, so the first two pages' text is a single
  // block. It takes its confidence from page 1 alone.
  ASSERT_EQ(bare.size(), 2u);
  EXPECT_EQ(bare[0].block.provenance->confidence, 0.8f);
  EXPECT_FALSE(bare[0].block.provenance->rect);  // no page size
  EXPECT_FALSE(bare[0].block.provenance->picture);
  EXPECT_EQ(bare[1].block.provenance->page, 3u);
  EXPECT_FALSE(bare[1].block.provenance->confidence);

  // The test does not create the nested folder, so finding the picture in it shows that
  // read_blocks makes the missing levels.
  ScratchFolder dir;
  const auto folder = dir / "pictures" / "nested";
  ingest::Opened one_block = pdf;
  // With the text shortened to the first page, the regions that lie past its end add no blocks.
  one_block.text = "Page one text";
  const auto stored = read_blocks("/d/r.pdf", "dec", one_block, {}, folder);
  ASSERT_EQ(stored.size(), 1u);
  const auto picture = stored[0].block.provenance->picture;
  ASSERT_TRUE(picture);
  // The page's largest picture, named by its bytes' hash and the kind its bytes show.
  EXPECT_EQ(std::filesystem::path(*picture).parent_path(), folder);
  EXPECT_TRUE(picture->ends_with(".png"));
  EXPECT_EQ(std::filesystem::file_size(*picture), large.size());
}

}  // namespace
}  // namespace parimonde::desktop::importing
