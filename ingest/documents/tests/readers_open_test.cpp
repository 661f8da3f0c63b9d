// The DOCX, RTF and HTML readers as the dispatcher reaches them.
#include <gtest/gtest.h>

#include "ingest/documents/open.hpp"
#include "ingest/tests/scratch_folder.hpp"
#include "ingest/tests/zip_fixture.hpp"

namespace parimonde::ingest {
namespace {

using testing::ScratchFolder;
using testing::write_zip;

// Twenty words and more, so that no reading below is refused for being short.
const std::string kWords =
    "The quick brown fox jumps over the lazy dog while seven wise owls watch from a tall "
    "oak near the river bank";

TEST(ReadersThroughOpen, DocxRtfAndHtml) {
  ScratchFolder dir;
  // The PNG signature with filler behind it. The bytes only have to come back unchanged, so they
  // need not form a picture that decodes.
  const std::string png = std::string("\x89PNG\r\n\x1a\n", 8) + "rest";
  // The upper-case extension checks that the choice of reader ignores case. The picture is reached
  // in two steps: the blip's rId7 is looked up in the relationships, whose target is relative to
  // the word folder.
  write_zip(dir / "Report.DOCX",
            {{"word/document.xml",
              "<w:document xmlns:w='w'><w:body><w:p><w:pPr><w:pStyle w:val='Heading1'/></w:pPr>"
              "<w:r><w:t>Summary</w:t></w:r></w:p><w:p><w:r><w:t>" +
                  kWords +
                  "</w:t></w:r><w:r><w:drawing><a:blip r:embed='rId7'/></w:drawing></w:r>"
                  "</w:p></w:body></w:document>"},
             {"word/_rels/document.xml.rels",
              "<Relationships><Relationship Id='rId7' Target='media/image1.png'/></Relationships>"},
             {"word/media/image1.png", png}});
  Opened docx;
  docx.text = "## Summary\n\n" + kWords + "\n";
  // The position is a byte offset into the text: size less one lies after the last word and before
  // the final newline.
  docx.inline_pictures.push_back(
      {docx.text.size() - 1, std::nullopt, png, "png", std::string("media/image1.png")});
  EXPECT_EQ(open(dir / "Report.DOCX"), docx);

  // The second \pard clears the heading style, so the words after it are body text.
  dir.write("notes.rtf",
            "{\\rtf1\\ansi{\\stylesheet{\\s1 heading 1;}}\\pard\\s1 Summary\\par\\pard " + kWords +
                "\\par}");
  Opened rtf;
  rtf.text = "## Summary\n\n" + kWords + "\n";
  EXPECT_EQ(open(dir / "notes.rtf"), rtf);

  // An h2 gives two marks by its own number, where the other two formats get them from a
  // first-level heading.
  dir.write("page.htm", "<html><body><h2 class=x>Summary</h2><p>" + kWords + "</p></body></html>");
  Opened html;
  html.text = "## Summary\n\n" + kWords + "\n";
  EXPECT_EQ(open(dir / "page.htm"), html);
}

TEST(ReadersThroughOpen, DocxRefusals) {
  ScratchFolder dir;
  // Plain text under a Word name. The message ends in the underlying error's wording, so only its
  // fixed beginning is compared.
  dir.write("plain.docx", kWords);
  const auto not_zip = open(dir / "plain.docx");
  ASSERT_TRUE(not_zip.refusal);
  EXPECT_TRUE(not_zip.refusal->starts_with("this does not look like a Word file inside: "));
  EXPECT_TRUE(not_zip.text.empty());

  // A proper zip archive, but without word/document.xml.
  write_zip(dir / "hollow.docx", {{"[Content_Types].xml", "<Types/>"}});
  EXPECT_EQ(open(dir / "hollow.docx"), Opened::refused("this .docx has no document inside it"));
}

}  // namespace
}  // namespace parimonde::ingest
