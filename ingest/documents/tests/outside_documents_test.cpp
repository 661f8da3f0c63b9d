// Documents as other programs write them, through the dispatcher: the faults that files
// made elsewhere showed, one row each.
#include <gtest/gtest.h>

#include <fstream>
#include <functional>
#include <iterator>

#include "ingest/documents/open.hpp"
#include "ingest/tests/ocr_env.hpp"
#include "ingest/documents/tests/pdf_fixtures.hpp"
#include "ingest/tests/scratch_folder.hpp"
#include "ingest/tests/zip_fixture.hpp"

namespace parimonde::ingest {
namespace {

using testing::ScratchFolder;

// A page in Helvetica whose ToUnicode map sends "*" to U+0000 and a space, with a "*" in
// its first body line.
void nul_mapped_pdf(const std::filesystem::path& to) {
  QPDF pdf;
  pdf.emptyPDF();
  // The two ranges map codes 20 to 29 and 2B to 7E to themselves and leave out 2A, the "*". The
  // single entry then gives it <00000020>, two UTF-16 units: U+0000 and a space. Widening a range
  // over 2A would blur which mapping applies.
  const std::string cmap =
      "/CIDInit /ProcSet findresource begin 12 dict begin begincmap\n"
      "/CIDSystemInfo << /Registry (Adobe) /Ordering (UCS) /Supplement 0 >> def\n"
      "/CMapName /Adobe-Identity-UCS def /CMapType 2 def\n"
      "1 begincodespacerange <00> <FF> endcodespacerange\n"
      "2 beginbfrange <20> <29> <0020> <2B> <7E> <002B> endbfrange\n"
      "1 beginbfchar <2A> <00000020> endbfchar\n"
      "endcmap CMapName currentdict /CMap defineresource pop end end\n";
  auto font = QPDFObjectHandle::newDictionary();
  font.replaceKey("/Type", testing::name("/Font"));
  font.replaceKey("/Subtype", testing::name("/Type1"));
  font.replaceKey("/BaseFont", testing::name("/Helvetica"));
  font.replaceKey("/Encoding", testing::name("/WinAnsiEncoding"));
  // A PDF stream has to be an indirect object, so the map is added to the file first and the font
  // refers to it.
  font.replaceKey("/ToUnicode", pdf.makeIndirectObject(QPDFObjectHandle::newStream(&pdf, cmap)));
  auto fonts = QPDFObjectHandle::newDictionary();
  fonts.replaceKey("/F1", pdf.makeIndirectObject(font));
  auto resources = QPDFObjectHandle::newDictionary();
  resources.replaceKey("/Font", fonts);
  // A title, two section headings and body lines: enough for headings to be told by size.
  const std::pair<int, const char*> lines[] = {
      {24, "Annual Summary"},
      {16, "First Part"},
      {10, "Revenue rose*sharply in the third quarter of the year"},
      {10, "while costs held steady across every one of the regions"},
      {16, "Second Part"},
      {10, "and the board expects the same again in the next year"},
      {10, "so the plan for the coming months stays as it was"}};
  std::string content;
  int y = 720;
  for (const auto& [size, line] : lines) {
    // Moves down by the line's own size plus 8 before drawing: the first baseline is at 720 - 32 =
    // 688, the second at 688 - 24 = 664.
    y -= size + 8;
    // The line goes into a PDF string unescaped, so it must not contain a backslash or an unpaired
    // parenthesis.
    content += "BT /F1 " + std::to_string(size) + " Tf 72 " + std::to_string(y) + " Td (" + line +
               ") Tj ET\n";
  }
  testing::add_page(pdf, content, resources);
  testing::write_pdf(pdf, to);
}

struct Case {
  const char* what;
  const char* file;
  // Writes the row's file at the path it is given, under the name in file, whose extension decides
  // which reader open picks.
  std::function<void(const std::filesystem::path&)> make;
  std::vector<std::string> holds;      // pieces the text must hold
  std::vector<std::string> lacks;      // pieces it must not
  std::optional<std::string> refusal;  // the refusal, when one is expected
  bool empty = false;                  // the text is empty
};

// 中文字 in Big5, and Привет in windows-1251.
const std::string kBig5 = "\xA4\xA4\xA4\xE5\xA6\x72";
// One byte per letter, six in all. With the declaration too late to be seen, the same bytes read
// as "Ïðèâåò", which the row below expects.
const std::string kCyrillic = "\xCF\xF0\xE8\xE2\xE5\xF2";

// Captures its own copy, because the returned function runs long after the argument is gone.
// Binary mode and a std::string keep each byte as given, NUL included.
std::function<void(const std::filesystem::path&)> bytes(std::string b) {
  return [b](const std::filesystem::path& to) { std::ofstream(to, std::ios::binary) << b; };
}

TEST(OutsideDocuments, ReadAsWritten) {
  // Comes before the first open: a PDF with too little text goes on to recognition.
  testing::use_installed_models();
  ScratchFolder dir;
  const std::string rtf_refusal =
      "this does not look like an RTF file inside: it does not begin as every RTF file does, so "
      "nothing has been taken from it. A file of another kind renamed to .rtf is read under its "
      "own extension.";
  // The HTML rows show the order in which an encoding is chosen: a byte-order mark, then a
  // declaration within the first 1024 bytes, then the fallback. The late row puts 1100 spaces
  // before its declaration, which takes it past that limit. Rows that capture dir by reference are
  // run in the loop below, while the folder still exists.
  const std::vector<Case> cases{
      {"a short PDF keeps its only text",
       "short.pdf",
       [](const std::filesystem::path& to) {
         // Three words are under the twenty that count as enough text, and the page has no image
         // to recognise. The words must still come back beside the refusal.
         testing::cairo_pdf(to, {{{"Hello short world", 12, 80}}});
       },
       {"Hello short world\n"},
       {},
       "page 1 has no images on it, so there is nothing to recognise"},
      {"a short PDF locked with the empty password keeps its text",
       "short-locked.pdf",
       [&dir](const std::filesystem::path& to) {
         // The unlocked file is a stepping stone under another name in the same folder; only the
         // locked one is opened.
         testing::cairo_pdf(dir / "plain-short.pdf", {{{"Hello short world", 12, 80}}});
         testing::encrypt_pdf(dir / "plain-short.pdf", to, "");
       },
       {"Hello short world\n"},
       {},
       "page 1 has no images on it, so there is nothing to recognise"},
      {"a damaged short PDF keeps the words that came out of it",
       "short-damaged.pdf",
       [&dir](const std::filesystem::path& to) {
         testing::cairo_pdf(dir / "whole-short.pdf", {{{"Hello short world", 12, 80}}});
         // Cut before the cross-reference table: the objects must be found by scanning.
         std::ifstream in(dir / "whole-short.pdf", std::ios::binary);
         // The {} stands for the end-of-stream iterator, so the string takes the file to its last
         // byte.
         std::string whole((std::istreambuf_iterator<char>(in)), {});
         std::ofstream(to, std::ios::binary) << whole.substr(0, whole.rfind("xref"));
       },
       {"Hello short world\n"},
       {},
       "page 1 has no images on it, so there is nothing to recognise"},
      {"U+0000 in a page's text",
       "nul.pdf",
       nul_mapped_pdf,
       {"# Annual Summary\n## First Part\nRevenue rose sharply in the third", "## Second Part\n",
        "stays as it was\n"},
       {std::string(1, '\0')}},
      {"a ZIP named .rtf",
       "word.rtf",
       [](const std::filesystem::path& to) {
         // The length 15 is the 13 characters of the tag and two NUL bytes, which a plain literal
         // would lose. A ZIP does not begin with "{\rtf", so the RTF reader must refuse it and
         // leave the text empty.
         testing::write_zip(to, {{"word/document.xml", std::string("<w:document/>\0\0", 15)}});
       },
       {},
       {},
       rtf_refusal,
       true},
      {"Big5 declared by <meta charset>",
       "big5.html",
       bytes("<html><head><meta charset=\"big5\"><title>t</title></head><body><p>" + kBig5 +
             "</p></body></html>"),
       {"中文字"},
       {}},
      {"the same bytes undeclared go to the fallback",
       "big5-undeclared.html",
       bytes("<html><body><p>" + kBig5 + "</p></body></html>"),
       {"¤¤¤å¦r"},
       {"中文字"}},
      {"windows-1251 declared by http-equiv",
       "cyrillic.htm",
       bytes("<html><head><META HTTP-EQUIV='Content-Type' CONTENT='text/html; "
             "charset=windows-1251'></head><body><p>" +
             kCyrillic + "</p></body></html>"),
       {"Привет"},
       {}},
      {"a byte-order mark wins over the declaration",
       "marked.html",
       bytes("\xEF\xBB\xBF<meta charset=windows-1251><p>Привет</p>"),
       {"Привет"},
       {}},
      {"a declaration past the first 1024 bytes is not looked for",
       "late.html",
       bytes("<html><!--" + std::string(1100, ' ') + "--><meta charset=windows-1251><p>" +
             kCyrillic + "</p>"),
       {"Ïðèâåò"},
       {"Привет"}},
      {"a nested table and its plain copy give the text once",
       "nested.rtf",
       bytes("{\\rtf1\\ansi Outer\\cell {\\*\\nesttableprops}Inner cell\\nestcell\\nestrow"
             "{\\nonesttables Inner cell\\par}\\row}"),
       {"Outer\tInner cell"},
       {"Inner cell\nInner cell", "Inner cell\n\nInner cell"}},
  };
  for (const auto& c : cases) {
    // Puts the row's description into each failure message, since the rows share these checks.
    SCOPED_TRACE(c.what);
    const auto path = dir / c.file;
    c.make(path);
    const auto read = open(path);
    // Pieces and not the whole text are compared, so a row pins down only what its fault touched.
    for (const auto& piece : c.holds)
      EXPECT_NE(read.text.find(piece), std::string::npos) << read.text;
    for (const auto& piece : c.lacks)
      EXPECT_EQ(read.text.find(piece), std::string::npos) << read.text;
    // Asked of each row, not just the one with the mapped NUL: no reader may let U+0000 into its
    // text.
    EXPECT_EQ(read.text.find('\0'), std::string::npos);
    // A row without a refusal leaves it unchecked; it does not claim there is none. The Big5 rows,
    // for one, have far fewer than twenty words.
    if (c.refusal) EXPECT_EQ(read.refusal, c.refusal);
    // Needs its own flag, because an empty holds checks nothing and would accept leftover text.
    if (c.empty) EXPECT_EQ(read.text, "");
  }
}

}  // namespace
}  // namespace parimonde::ingest
