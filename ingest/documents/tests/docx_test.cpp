/*
 * Packs small Word documents into a scratch folder as real ZIP files and checks the text, the
 * pictures and the refusal that from_docx gives back. The string helpers build the XML from the
 * inside out: style and outline give properties to para, paragraphs and blips make a body, and
 * document wraps it as the main part. read puts that part first in the package, adds the members a
 * test passes, and opens the result. Tests that lie about a member's size write the package
 * themselves, since the size patched is that of the first member. The last test feeds relationship
 * XML straight to its parser.
 */
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "ingest/documents/docx.hpp"
#include "ingest/documents/relationships.hpp"
#include "ingest/documents/text_file.hpp"
#include "ingest/tests/scratch_folder.hpp"
#include "ingest/tests/zip_fixture.hpp"

namespace parimonde::ingest {
namespace {

using testing::Member;
using testing::ScratchFolder;
using testing::write_zip;

// The eight signature bytes are genuine and the rest is filler, so the tests can only pass while
// pictures are recognised by how their bytes begin, without being decoded.
const std::string kPng = std::string("\x89PNG\r\n\x1a\n", 8) + "IHDR-rest-of-a-png";
const std::string kJpeg = std::string("\xFF\xD8\xFF\xE0", 4) + "JFIF-rest";
// The length is needed: the literal holds NUL bytes, and without the 4 the string would end after
// its first byte.
const std::string kEmf = std::string("\x01\0\0\0", 4) + " EMF";

std::string document(std::string_view body) {
  return "<?xml version=\"1.0\" encoding=\"UTF-8\" standalone=\"yes\"?>"
         "<w:document xmlns:w=\"w\" xmlns:a=\"a\" xmlns:r=\"r\"><w:body>" +
         std::string(body) + "</w:body></w:document>";
}

// The text goes in unescaped, which lets a case pass character references such as "&amp;" through
// to the reader; a bare "<" or "&" would break the XML. Without properties there is no w:pPr
// element, not an empty one.
std::string para(std::string_view text, std::string_view properties = {}) {
  return "<w:p>" +
         (properties.empty() ? std::string() : "<w:pPr>" + std::string(properties) + "</w:pPr>") +
         "<w:r><w:t>" + std::string(text) + "</w:t></w:r></w:p>";
}

std::string style(std::string_view id) { return "<w:pStyle w:val=\"" + std::string(id) + "\"/>"; }
// The level counts from 0, so outline(0) is the topmost and comes out as "##", one below a title;
// 9 means body text.
std::string outline(int n) { return "<w:outlineLvl w:val=\"" + std::to_string(n) + "\"/>"; }
// Brings its own run, so it belongs between the runs of a paragraph, not inside one. The id must
// match one given to rels for a picture to be found.
std::string blip(std::string_view id) {
  return "<w:r><w:drawing><a:blip r:embed=\"" + std::string(id) + "\"/></w:drawing></w:r>";
}

// A list of pairs and not a map, so the elements keep the order given. Values are not escaped.
std::string rels(const std::vector<std::pair<std::string, std::string>>& pairs) {
  std::string out = "<?xml version=\"1.0\"?><Relationships xmlns=\"x\">";
  for (const auto& [id, target] : pairs) {
    out += "<Relationship Id=\"" + id + "\" Type=\"t/image\" Target=\"" + target + "\"/>";
  }
  return out + "</Relationships>";
}

// The document part is inserted before the extra members, so it is the first in the archive. The
// folder lives only as long as this call, so a test works from the returned Opened alone.
Opened read(std::string_view body, std::vector<Member> more = {}) {
  ScratchFolder dir;
  more.insert(more.begin(), Member{"word/document.xml", document(body)});
  write_zip(dir / "d.docx", more);
  return from_docx(dir / "d.docx");
}

TEST(Docx, HeadingsAndParagraphs) {
  struct Case {
    std::string body;
    std::string text;
  };
  // A heading style n gives n + 1 marks, up to six: Heading2 gives three, Heading9 would give ten
  // and gets six. An outline level n gives n + 2, so 2 gives four, but a heading style wins over
  // it: Heading1 with outline(3) is "##", not "#####". Empty paragraphs add no blank lines, cells
  // become paragraphs of their own, and a reference that names no usable character (here "&nbsp;"
  // and "&#0;") vanishes from the text.
  const Case cases[] = {
      {para("Results", style("Heading2")), "### Results\n"},
      {para("Name", style("Title")), "# Name\n"},
      {para("Part", style("Normal") + outline(0)), "## Part\n"},
      {para("Body text", outline(9)), "Body text\n"},
      {para("Once", style("Heading1") + outline(3)), "## Once\n"},
      {para("Later", style("Normal") + outline(2)), "#### Later\n"},
      {para("Deep", style("Heading9")), "###### Deep\n"},
      // Runs are joined with nothing between them.
      {"<w:p><w:r><w:t>Hel</w:t></w:r><w:r><w:t>lo</w:t></w:r><w:r><w:t xml:space=\"preserve\"> "
       "you  </w:t></w:r></w:p>",
       "Hello you\n"},
      {para("one") + "<w:p/><w:p></w:p><w:p></w:p><w:p></w:p>" + para("two"), "one\n\ntwo\n"},
      {"", "\n"},
      {"<w:p><w:r><w:t>a</w:t><w:br/><w:t>b</w:t><w:tab/><w:t>c</w:t></w:r></w:p>", "a\nb\tc\n"},
      // A tab stop among the paragraph's properties is no tab in its text.
      {para("Title", style("Heading1") + "<w:tabs><w:tab w:val=\"left\" w:pos=\"720\"/></w:tabs>"),
       "## Title\n"},
      {"<w:tbl><w:tr><w:tc>" + para("A") + "</w:tc><w:tc>" + para("B") +
           "</w:tc></w:tr><w:tr><w:tc>" + para("C") + "</w:tc></w:tr></w:tbl>",
       "A\n\nB\n\nC\n"},
      {para("a &amp; b &lt;&#x41;&#66;&nbsp;&#0;c"), "a & b <ABc\n"},
      // Field codes and deleted text sit in elements of other names.
      {"<w:p><w:r><w:instrText>HYPERLINK "
       "x</w:instrText></w:r><w:r><w:delText>gone</w:delText></w:r>"
       "<w:r><w:t>kept</w:t></w:r></w:p>",
       "kept\n"},
      // Malformed XML keeps what came before it.
      {para("before") + "<w:p><w:r><w:t>cut</w:q></w:p>" + para("after"), "before\n\ncut\n"},
  };
  for (const auto& c : cases) {
    const Opened o = read(c.body);
    EXPECT_EQ(o.text, c.text) << c.body;
    // Even the empty body and the broken XML are no refusal at this level; the sentence about too
    // little text is added by finish, which from_docx is not expected to apply.
    EXPECT_EQ(o.refusal, std::nullopt) << c.body;
  }
}

TEST(Docx, PicturesAtTheirPlaces) {
  const std::string body = "<w:p><w:r><w:t>Look</w:t></w:r>" + blip("rId1") + "</w:p>" + "<w:p>" +
                           blip("rId2") + "</w:p>" + para("Next") + "<w:p>" + blip("rId1") +
                           blip("rId3") + blip("rId4") + blip("rId9") +
                           "<w:r><a:blip r:embed=\"rId1\"><a:extLst/></a:blip></w:r></w:p>" +
                           "<w:p>" + blip("rId5") + "</w:p>";
  // A target without a leading slash is looked up under word/, one with a slash from the root of
  // the package, so rId1 and rId5 reach the same member. The name reported is still the target as
  // written, which is why their entries differ below.
  const Opened o =
      read(body, {{"word/_rels/document.xml.rels", rels({{"rId1", "media/image1.png"},
                                                         {"rId2", "/word/media/image2.bin"},
                                                         {"rId3", "media/drawing.emf"},
                                                         {"rId4", "media/missing.png"},
                                                         {"rId5", "/word/media/image1.png"}})},
                  {"word/media/image1.png", kPng},
                  {"word/media/image2.bin", kJpeg},
                  {"word/media/drawing.emf", kEmf}});
  EXPECT_EQ(o.text, "Look\n\nNext\n");
  EXPECT_EQ(o.refusal, std::nullopt);
  // Stops the test on a mismatch, because the four entries are indexed next.
  ASSERT_EQ(o.inline_pictures.size(), 4u);
  const auto& p = o.inline_pictures;
  // Right after the last word; then alone in a paragraph, at the start of the next one.
  EXPECT_EQ(p[0], (Inline{4, std::nullopt, kPng, "png", "media/image1.png"}));
  // Position 6 is the four letters of "Look" and the two line ends after it. The kind is "jpeg"
  // although the member is called .bin.
  EXPECT_EQ(p[1], (Inline{6, std::nullopt, kJpeg, "jpeg", "/word/media/image2.bin"}));
  // The same picture again, counted again; the EMF, the missing member, the unknown id and
  // the blip with children give nothing; nothing follows the last ones.
  EXPECT_EQ(p[2], (Inline{11, std::nullopt, kPng, "png", "media/image1.png"}));
  // Position 11 is the length of the whole text: 4 for "Look", 2 line ends, 4 for "Next" and the
  // final line end. A position may thus equal the text's size, and several pictures may share one,
  // told apart by their order.
  EXPECT_EQ(p[3], (Inline{11, std::nullopt, kPng, "png", "/word/media/image1.png"}));
}

TEST(Docx, APictureNamedOneKindIsStoredAsTheKindItsBytesAre) {
  const Opened o = read("<w:p>" + blip("rId1") + "</w:p>" + para("x"),
                        {{"word/_rels/document.xml.rels", rels({{"rId1", "media/photo.png"}})},
                         {"word/media/photo.png", kJpeg}});
  ASSERT_EQ(o.inline_pictures.size(), 1u);
  // The kind follows the bytes while the name keeps its .png, so code using the result must not
  // work out one from the other.
  EXPECT_EQ(o.inline_pictures[0].kind, "jpeg");
  EXPECT_EQ(o.inline_pictures[0].name, "media/photo.png");
}

TEST(Docx, TheOneBudgetCountsARepeatedPictureEachTime) {
  // 70 MiB fits once in the 128 MiB budget, not twice.
  const std::string big = kPng + std::string(70 << 20, '\0');
  // Both blips lead to one member, yet each charges its full size: 70 MiB is within the budget,
  // 140 is past it.
  const Opened o = read(para("Text") + "<w:p>" + blip("rId1") + blip("rId1") + "</w:p>",
                        {{"word/_rels/document.xml.rels", rels({{"rId1", "media/big.png"}})},
                         {"word/media/big.png", big}});
  EXPECT_EQ(o.text, "Text\n");
  // The refusal stands beside what was taken before the budget ran out, so a caller must not read
  // a refusal as an empty result.
  ASSERT_EQ(o.inline_pictures.size(), 1u);
  EXPECT_EQ(o.inline_pictures[0].bytes.size(), big.size());
  // Checked twice: against the shared helper, then against the literal words, so that a change in
  // the helper's wording shows up too. The size is 70 MiB and 26 bytes, which is reported as 70
  // MB.
  EXPECT_EQ(o.refusal,
            word_size_sentence("a picture", big.size(), "the pictures have been left out"));
  EXPECT_EQ(o.refusal,
            "a picture in this Word file unpacks to 70 MB, which is more than this will hold in "
            "memory at once, so the pictures have been left out. A file gets that way from being "
            "generated rather than typed; opening it in Word and saving it again usually settles "
            "it.");
}

TEST(Docx, MembersThatUnpackPastWhatTheyDeclare) {
  const std::string bomb = kPng + std::string(200 << 20, '\0');
  {
    // A picture that declares 1 KiB: its text stays, the pictures go, and the note says why.
    ScratchFolder dir;
    // The bomb has to be the first member, because declare_first_size changes the first one; read
    // would have put the document there.
    write_zip(dir / "p.docx",
              {{"word/media/bomb.png", bomb},
               {"word/document.xml", document(para("Words") + "<w:p>" + blip("rId1") + "</w:p>")},
               {"word/_rels/document.xml.rels", rels({{"rId1", "media/bomb.png"}})}});
    testing::declare_first_size(dir / "p.docx", 1024);
    const Opened o = from_docx(dir / "p.docx");
    EXPECT_EQ(o.text, "Words\n");
    EXPECT_TRUE(o.inline_pictures.empty());
    ASSERT_TRUE(o.refusal);
    // The figure is neither the 1 KiB declared nor the 200 MiB packed: unpacking stopped just
    // under the 128 MiB mark, and the sentence tells how far it got.
    EXPECT_TRUE(o.refusal->starts_with("a picture in this Word file unpacks to 127 MB"))
        << *o.refusal;
  }
  {
    // The document part itself: nothing is taken.
    ScratchFolder dir;
    write_zip(dir / "t.docx", {{"word/document.xml", document(para(std::string(129 << 20, 'x')))}});
    testing::declare_first_size(dir / "t.docx", 1024);
    // 134,217,729 is 128 MiB (134,217,728) plus one byte: the text is given up at the first byte
    // past the limit, though 129 MiB were packed.
    EXPECT_EQ(from_docx(dir / "t.docx"),
              Opened::refused(
                  word_size_sentence("the text", 134'217'729, "nothing has been taken from it")));
  }
  {
    // Declared too large: refused by its word before anything is unpacked.
    ScratchFolder dir;
    write_zip(dir / "d.docx", {{"word/document.xml", document(para("small"))}});
    // The real document is tiny, so the 200 MB in the sentence can only come from the declared
    // size.
    testing::declare_first_size(dir / "d.docx", 200u << 20);
    EXPECT_EQ(from_docx(dir / "d.docx").refusal,
              "the text in this Word file unpacks to 200 MB, which is more than this will hold in "
              "memory at once, so nothing has been taken from it. A file gets that way from being "
              "generated rather than typed; opening it in Word and saving it again usually "
              "settles it.");
  }
}

TEST(Docx, RefusalsForWhatIsNoWordFile) {
  ScratchFolder dir;
  const auto text = dir.write("notes.docx", "just some text, no archive");
  const auto refusal = from_docx(text).refusal;
  ASSERT_TRUE(refusal);
  // Only the opening is fixed; what follows the colon is the reason for the failure, and the next
  // check asks just that there is one.
  EXPECT_TRUE(refusal->starts_with("this does not look like a Word file inside: ")) << *refusal;
  EXPECT_GT(refusal->size(),
            std::string_view("this does not look like a Word file inside: ").size());

  // A sound archive without word/document.xml has its own sentence, apart from the one for a file
  // that is no archive.
  write_zip(dir / "empty.docx", {{"content.xml", "<x/>"}});
  EXPECT_EQ(from_docx(dir / "empty.docx"), Opened::refused("this .docx has no document inside it"));

  EXPECT_EQ(from_docx(dir / "gone.docx"),
            Opened::refused("could not be opened: No such file or directory (os error 2)"));
  // Called directly, the reader treats a folder like a pipe or device. Through open the same path
  // gets kFolderRefusal instead.
  std::filesystem::create_directory(dir / "folder.docx");
  EXPECT_EQ(
      from_docx(dir / "folder.docx").refusal,
      "could not be opened: is not an ordinary file (a pipe, device or socket), so it has not "
      "been opened");
}

// A small package can unpack to more text than a text file may hold: the text stops at the
// same cap, on a character's edge, and says so.
TEST(Docx, TextPastTheCapIsCutWithASentence) {
  // The line end counts towards the cap. After kTextCap - 2 letters, the two bytes of "é" would
  // fill the cap and leave no room for it; half of the "é" would fit but is no character. So the
  // letters and the line end remain, kTextCap - 1 bytes.
  const std::string run(kTextCap - 2, 'a');
  const Opened opened =
      read(para(run + "\u00e9\u00e9 and on") + para("picture after the cut") + blip("rId1"),
           {{"word/_rels/document.xml.rels", rels({{"rId1", "media/p.png"}})},
            {"word/media/p.png", kPng}});
  EXPECT_EQ(opened.text.size(), kTextCap - 1);
  EXPECT_EQ(opened.text.find_first_not_of('a'), kTextCap - 2);  // then the line's end
  EXPECT_EQ(opened.refusal, std::string(kWordTextCut));
  // The picture is behind the cut and is dropped with the text there, although its member is
  // present and small.
  EXPECT_TRUE(opened.inline_pictures.empty());
}

TEST(Docx, Relationships) {
  // Prefixes on elements and attributes are ignored, and either kind of quote will do. A later
  // element replaces an earlier one with the same id; an entry without an id or with bytes that
  // are not UTF-8 is skipped. An attribute repeated under the same name keeps its first value, but
  // Target and r:Target count as one with the last winning. The unclosed quote of rId7 ends the
  // reading, so rId8 is lost while rId6 stays. An unknown reference stays as written here, unlike
  // in a document's text.
  const Relationships got = relationships(
      "<Relationships>"
      "<Relationship Id=\"rId1\" Target=\"media/a.png\"/>"
      "<pr:Relationship pr:Id='rId2' Target='media/b&amp;c.png'></pr:Relationship>"
      "<Relationship Id=\"rId3\" Target=\"media/&nbsp;.png\"/>"
      "<Relationship Id=\"rId4\" Target=\"media/\xFF.png\"/>"
      "<Relationship Target=\"media/no-id.png\"/>"
      "<Relationship Id=\"rId1\" Target=\"media/again.png\" Target=\"twice\"/>"
      "<Relationship Id=\"rId5\" Target=\"first\" r:Target=\"second\"/>"
      "<Relationship Id=\"rId6\" Target=\"before-error\"/>"
      "<Relationship Id=\"rId7\" Target=\"unclosed"
      "<Relationship Id=\"rId8\" Target=\"after\"/>");
  const Relationships want = {{"rId1", "media/again.png"},
                              {"rId2", "media/b&c.png"},
                              {"rId3", "media/&nbsp;.png"},
                              {"rId5", "second"},
                              {"rId6", "before-error"}};
  EXPECT_EQ(got, want);
}

}  // namespace
}  // namespace parimonde::ingest
