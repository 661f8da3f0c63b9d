/*
 * Checks what from_sheet returns for small workbooks built in the test: the names and rows of the
 * sheets, the joined text, and the refusal sentence. For .xlsx files, string helpers build cells,
 * the workbook fixture wraps them into package members, and read_xlsx zips these into a scratch
 * folder and reads them back. Legacy .xls files are put together from single records instead.
 * Limits are tried at the last accepted value and just past it, and a refusal can come together
 * with sheets that were read.
 */
#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

#include "ingest/sheets/sheet_read.hpp"
#include "ingest/sheets/sheet_refusals.hpp"
#include "ingest/sheets/tests/biff_fixture.hpp"
#include "ingest/tests/scratch_folder.hpp"
#include "ingest/sheets/tests/workbook_fixture.hpp"
#include "ingest/tests/zip_fixture.hpp"

namespace parimonde::ingest {
namespace {

using testing::ScratchFolder;
using testing::worksheet;
using testing::write_zip;
using testing::xlsx_members;
using testing::XlsxSheet;
using Rows = std::vector<std::vector<std::string>>;

// Turns a zero-based column into its letters. There is no zero digit in this numbering, hence the
// c - 1 at each step: 25 gives Z, and 26 becomes 27, which yields A, then 1, which yields A again,
// so AA.
std::string column_name(std::uint64_t c) {
  std::string out;
  for (++c; c > 0; c = (c - 1) / 26) out.insert(out.begin(), static_cast<char>('A' + (c - 1) % 26));
  return out;
}

// Takes zero-based positions and writes the one-based reference, so (3, 9) becomes J4. The inner
// text goes in as it stands and must already be valid XML; without a type the cell counts as a
// number.
std::string cell(std::uint64_t row, std::uint64_t column, const std::string& inner,
                 const std::string& type = {}) {
  return "<c r=\"" + column_name(column) + std::to_string(row + 1) + "\"" +
         (type.empty() ? "" : " t=\"" + type + "\"") + ">" + inner + "</c>";
}
std::string text(std::uint64_t row, std::uint64_t column, const std::string& s) {
  return cell(row, column, "<is><t>" + s + "</t></is>", "inlineStr");
}
// A sheet whose only cells are "a" at the top left and "z" `rows` × `columns` away.
XlsxSheet corners(const std::string& name, std::uint64_t rows, std::uint64_t columns) {
  // The row elements carry no number, so the cell references alone set the distance. Two stored
  // cells are enough to span millions of grid positions.
  return {name, worksheet("<row>" + text(0, 0, "a") + "</row><row>" + text(rows - 1, columns - 1, "z") +
                          "</row>")};
}

Opened read_xlsx(const std::vector<XlsxSheet>& sheets) {
  ScratchFolder dir;
  write_zip(dir / "b.xlsx", xlsx_members(sheets));
  return from_sheet(dir / "b.xlsx");
}

TEST(FromSheet, GridsAgainstTheWorkbookBudget) {
  const XlsxSheet small{"Small", worksheet("<row>" + text(0, 0, "x") + "</row>")};
  const Opened big = read_xlsx({small, corners("Big", 3000, 1000), small});
  EXPECT_EQ(big.text, "x\n\nx\n\n");
  EXPECT_EQ(big.sheets.size(), 2u);
  EXPECT_EQ(big.refusal, sentence::big_grid("Big", 3000, 1000, 3'000'000));

  const Opened exact = read_xlsx({corners("Exact", 2000, 1000)});
  EXPECT_EQ(exact.refusal, std::nullopt);
  ASSERT_EQ(exact.sheets.size(), 1u);
  // The grid is charged for its full span, 2000 × 1000 = 2,000,000, which just fits, although the
  // 1998 blank rows between the corners are then dropped. Blank columns stay, so the last row is
  // 1000 wide.
  EXPECT_EQ(exact.sheets[0].rows.size(), 2u);
  EXPECT_EQ(exact.sheets[0].rows[1].size(), 1000u);
  EXPECT_EQ(read_xlsx({corners("Over", 666'667, 3)}).refusal,
            sentence::big_grid("Over", 666'667, 3, 2'000'001));

  // A sheet left out does not use up the budget; a smaller one after it is laid out.
  const Opened three =
      read_xlsx({corners("A", 1500, 1000), corners("B", 1500, 1000), corners("C", 400, 1000)});
  // A takes 1,500,000 and B would bring the total to 3,000,000, while A and C together need
  // 1,900,000. B would fit on its own, so it gets the cumulative sentence and not the one for a
  // big grid.
  ASSERT_EQ(three.sheets.size(), 2u);
  EXPECT_EQ(three.sheets[0].name, "A");
  EXPECT_EQ(three.sheets[1].name, "C");
  EXPECT_EQ(three.refusal, sentence::cumulative("B"));

  // Two sheets left out give their two sentences in sheet order.
  const Opened two = read_xlsx({corners("P", 3000, 1000), corners("Q", 2500, 1000)});
  EXPECT_EQ(two.refusal, sentence::big_grid("P", 3000, 1000, 3'000'000) + " " +
                             sentence::big_grid("Q", 2500, 1000, 2'500'000));
}

TEST(FromSheet, SheetCounts) {
  for (const std::size_t n : {1000, 1001}) {
    std::string listed;
    for (std::size_t i = 0; i < n; ++i)
      listed += "<sheet name=\"S" + std::to_string(i) + "\" sheetId=\"1\" r:id=\"rId1\"/>";
    auto members = xlsx_members({{"S", worksheet("<row>" + text(0, 0, "x") + "</row>")}});
    // Member 1 is the workbook part. All the listed sheets point to the same rId1, so a thousand
    // sheets need only one worksheet part.
    members[1].bytes = testing::workbook_xml(listed);
    ScratchFolder dir;
    write_zip(dir / "b.xlsx", members);
    const Opened o = from_sheet(dir / "b.xlsx");
    if (n == 1000) {
      EXPECT_EQ(o.sheets.size(), 1000u);
      EXPECT_EQ(o.refusal, std::nullopt);
    } else {
      EXPECT_EQ(o.refusal, sentence::sheets(1001));
      EXPECT_TRUE(o.sheets.empty());
    }
  }
}

TEST(FromSheet, CellTextsAndRows) {
  const std::string rows =
      "<row>" + cell(0, 0, "<v>3.0</v>") + cell(0, 1, "<v>45293</v>") + cell(0, 2, "<v>1</v>", "b") +
      cell(0, 3, "<v>#DIV/0!</v>", "e") + cell(0, 4, "<v>0.1</v>") + cell(0, 5, "<v>1E+21</v>") + "</row>" +
      "<row>" + text(1, 0, "  ") + text(1, 1, "\t") + "</row>" +
      "<row>" + text(2, 0, "first") + "</row>" + "<row>" + text(3, 9, "far") + "</row>";
  const Opened o = read_xlsx({{"Only", worksheet(rows)}});
  ASSERT_EQ(o.sheets.size(), 1u);
  // J4 makes every row ten wide. The second row holds only a space and a tab, so it is dropped,
  // and 1E+21 is written out in full digits.
  EXPECT_EQ(o.sheets[0].rows,
            (Rows{{"3", "45293", "true", "#DIV/0!", "0.1", "1000000000000000000000", "", "", "", ""},
                  {"first", "", "", "", "", "", "", "", "", ""},
                  {"", "", "", "", "", "", "", "", "", "far"}}));
  // Ten cells give nine tabs a row, empty cells included. Each row ends in a line break and the
  // sheet adds one more.
  EXPECT_EQ(o.text,
            "3\t45293\ttrue\t#DIV/0!\t0.1\t1000000000000000000000\t\t\t\t\n"
            "first\t\t\t\t\t\t\t\t\t\n\t\t\t\t\t\t\t\t\tfar\n\n");

  // Only blank rows: a sheet without rows and one line break; no cells: nothing.
  const Opened blank = read_xlsx({{"Blank", worksheet("<row>" + text(0, 0, " ") + "</row>")},
                                  {"Empty", worksheet("")}});
  ASSERT_EQ(blank.sheets.size(), 1u);
  EXPECT_TRUE(blank.sheets[0].rows.empty());
  EXPECT_EQ(blank.text, "\n");

  // A sheet that cannot be read whole is left out without a sentence; the next is read.
  const Opened broken = read_xlsx({{"Broken", "<worksheet><sheetData><row><c r=\"A1"},
                                   {"Fine", worksheet("<row>" + text(0, 0, "ok") + "</row>")}});
  EXPECT_EQ(broken.refusal, std::nullopt);
  ASSERT_EQ(broken.sheets.size(), 1u);
  EXPECT_EQ(broken.sheets[0].name, "Fine");
}

TEST(FromSheet, LegacyWorkbooks) {
  using namespace testing;
  ScratchFolder dir;
  // The string record has to follow its formula directly: the formula only says that its result is
  // a text, and the next record holds it. The boolerr flag picks between a truth value and an
  // error code.
  const std::string records = number(0, 0, 3.0) + boolerr(0, 1, 1, false) + boolerr(0, 2, 0x07, true) +
                              label(1, 0, "two") + formula(1, 1, string_result(), "") +
                              string_record("cached");
  const auto path = dir.write("b.xls", compound(biff_stream({{"Old", records}})));
  const Opened o = from_sheet(path);
  ASSERT_EQ(o.sheets.size(), 1u) << o.refusal.value_or("");
  EXPECT_EQ(o.sheets[0].rows, (Rows{{"3", "true", "#DIV/0!"}, {"two", "cached", ""}}));

  // A declared extent past the legacy limits refuses, whatever the cells.
  const std::string wide = number(0, 0, 1) + record(0x0200, u32(0) + u32(70'000) + u16(0) + u16(10) + u16(0));
  EXPECT_EQ(from_sheet(dir.write("w.xls", compound(biff_stream({{"Wide", wide}})))).refusal,
            too_much_grid("Wide", 70'000, 10));

  // The size of a file with the signature; a web page under the name.
  for (const std::uint64_t size : {200ull << 20, 128ull << 20}) {
    const auto big = dir / "big.xls";
    {
      // Both passes use the same path, so the file is cut back to nothing before the eight
      // signature bytes are written. resize_file then fills it up to the wanted size with zeros.
      std::ofstream out(big, std::ios::binary | std::ios::trunc);
      out << "\xD0\xCF\x11\xE0\xA1\xB1\x1A\xE1";
    }
    std::filesystem::resize_file(big, size);
    const auto refusal = from_sheet(big).refusal;
    ASSERT_TRUE(refusal);
    // 200 MiB is refused for its size. Exactly 128 MiB is still let through to the reader, which
    // fails on the zeros and gives its general sentence.
    if (size > 128ull << 20) {
      EXPECT_EQ(*refusal, sentence::old_style(size));
    } else {
      EXPECT_TRUE(refusal->starts_with("this spreadsheet could not be read: ")) << *refusal;
    }
  }
  const auto html = from_sheet(dir.write("page.xls", "<html><body>not a workbook</body></html>"));
  ASSERT_TRUE(html.refusal);
  EXPECT_TRUE(html.refusal->starts_with("this spreadsheet could not be read: ")) << *html.refusal;
  // The name decides here: other extensions, or none, get the kind sentence.
  EXPECT_EQ(from_sheet(dir.write("notes.txt", "x")).refusal, sentence::kKind);
  EXPECT_EQ(from_sheet(dir.write("noext", "x")).refusal, sentence::kKind);
}

}  // namespace
}  // namespace parimonde::ingest
