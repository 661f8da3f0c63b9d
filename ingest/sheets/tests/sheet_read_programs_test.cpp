// Workbooks written by other programs, read through the document dispatcher.
#include <gtest/gtest.h>
#include <sys/wait.h>
#include <unistd.h>

#include <string>
#include <vector>

#include "ingest/documents/open.hpp"
#include "ingest/tests/scratch_folder.hpp"

namespace parimonde::ingest {
namespace {

using testing::ScratchFolder;

// Runs a Python script that writes the file given as its first argument.
void python(const std::string& script, const std::filesystem::path& out) {
  // Between fork and exec the child does nothing but replace itself with the interpreter. If execl
  // returns, _exit ends the child without running the test program's exit handlers or flushing its
  // copied output buffers.
  const pid_t child = fork();
  ASSERT_GE(child, 0);
  if (child == 0) {
    ::execl("/usr/bin/python3", "python3", "-c", script.c_str(), out.c_str(), nullptr);
    ::_exit(127);
  }
  int status = 0;
  ASSERT_EQ(::waitpid(child, &status, 0), child);
  // An interpreter that cannot be started shows up here as exit code 127, and death by a signal
  // fails WIFEXITED. A failed ASSERT returns from this helper only, so the calling test still goes
  // on to open the path.
  ASSERT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0) << script;
}

using Rows = std::vector<std::vector<std::string>>;

// Cell types become plain text: True turns into "true", and a date comes out as its day number,
// 45293 for 2 January 2024.
TEST(SheetsFromOtherPrograms, OpenpyxlWorkbook) {
  ScratchFolder dir;
  const auto path = dir / "book.xlsx";
  python(R"(
import sys, datetime, openpyxl
wb = openpyxl.Workbook()
ws = wb.active
ws.title = "Prices"
ws.append(["name", "price", "count", "ok"])
ws.append(["apple", 1.25, 3, True])
ws.append(["pear", 0.5, 10, False])
ws["E1"] = datetime.datetime(2024, 1, 2)
hidden = wb.create_sheet("Hidden")
hidden.sheet_state = "hidden"
hidden["B2"] = "kept out of sight"
wb.save(sys.argv[1])
)",
         path);
  const Opened o = open(path);
  ASSERT_EQ(o.sheets.size(), 2u) << o.refusal.value_or("");
  EXPECT_EQ(o.sheets[0].name, "Prices");
  // E1 lies past the four appended columns, so it widens the grid to five and the other two rows
  // are padded with empty texts.
  EXPECT_EQ(o.sheets[0].rows, (Rows{{"name", "price", "count", "ok", "45293"},
                                    {"apple", "1.25", "3", "true", ""},
                                    {"pear", "0.5", "10", "false", ""}}));
  EXPECT_EQ(o.sheets[1].name, "Hidden");
  // The only cell is B2, yet one row of one text is expected: the grid starts at the first used
  // row and column, not at A1.
  EXPECT_EQ(o.sheets[1].rows, (Rows{{"kept out of sight"}}));
}

TEST(SheetsFromOtherPrograms, OpenpyxlInlineStringsAndCachedFormulas) {
  // openpyxl writes strings shared; an inline string and a formula with its cached value
  // are written into the sheet part the way spreadsheet programs store them.
  ScratchFolder dir;
  const auto path = dir / "book.xlsx";
  // The workbook is saved under a temporary name, then copied member by member with the A2 cell
  // cut out, up to and including its four-character closing tag. If openpyxl wrote that cell's
  // opening differently, text.index would raise and the script would fail.
  python(R"(
import sys, zipfile, openpyxl
wb = openpyxl.Workbook()
ws = wb.active
ws.title = "S"
ws["A1"] = "shared"
ws["A2"] = "placeholder"
wb.save(sys.argv[1] + ".tmp")
zin = zipfile.ZipFile(sys.argv[1] + ".tmp")
zout = zipfile.ZipFile(sys.argv[1], "w", zipfile.ZIP_DEFLATED)
for item in zin.infolist():
    data = zin.read(item.filename)
    if item.filename == "xl/worksheets/sheet1.xml":
        text = data.decode()
        start = text.index('<c r="A2"')
        end = text.index('</c>', start) + 4
        text = (text[:start] + '<c r="A2" t="inlineStr"><is><t>inline text</t></is></c>'
                + '<c r="B2"><f>1+2</f><v>3</v></c><c r="C2" t="str"><f>"a"&amp;"b"</f><v>ab</v></c>'
                + text[end:])
        data = text.encode()
    zout.writestr(item, data)
zout.close()
)",
         path);
  const Opened o = open(path);
  ASSERT_EQ(o.sheets.size(), 1u) << o.refusal.value_or("");
  // The formulas give their cached values, 3 and ab. C2 makes the grid three wide, so the first
  // row gets two empty texts.
  EXPECT_EQ(o.sheets[0].rows, (Rows{{"shared", "", ""}, {"inline text", "3", "ab"}}));
}

TEST(SheetsFromOtherPrograms, OdfpyWorkbook) {
  ScratchFolder dir;
  const auto path = dir / "book.ods";
  // In Python a bool is also an int, so row() tests for bool before the float branch. None stands
  // for one empty cell repeated three times.
  python(R"(
import sys
from odf.opendocument import OpenDocumentSpreadsheet
from odf.table import Table, TableRow, TableCell
from odf.text import P
doc = OpenDocumentSpreadsheet()
t = Table(name="Fruit")
def row(*cells):
    r = TableRow()
    for c in cells:
        if isinstance(c, str):
            cell = TableCell(valuetype="string")
            cell.addElement(P(text=c))
        elif isinstance(c, bool):
            cell = TableCell(valuetype="boolean", booleanvalue="true" if c else "false")
        elif c is None:
            cell = TableCell(numbercolumnsrepeated=3)
        else:
            cell = TableCell(valuetype="float", value=c)
        r.addElement(cell)
    return r
t.addElement(row("name", "weight", "ripe"))
t.addElement(row("plum", 30.0, True))
t.addElement(TableRow(numberrowsrepeated=5))
t.addElement(row("fig", 2.5, None, False))
doc.spreadsheet.addElement(t)
doc.save(sys.argv[1])
)",
         path);
  const Opened o = open(path);
  ASSERT_EQ(o.sheets.size(), 1u) << o.refusal.value_or("");
  EXPECT_EQ(o.sheets[0].name, "Fruit");
  // The fig row spans six columns: two values, three from the repeated empty cell, then false.
  // That sets the width of the other rows, while the five repeated empty rows leave no trace.
  EXPECT_EQ(o.sheets[0].rows, (Rows{{"name", "weight", "ripe", "", "", ""},
                                    {"plum", "30", "true", "", "", ""},
                                    {"fig", "2.5", "", "", "", "false"}}));
}

TEST(SheetsFromOtherPrograms, XlwtWorkbook) {
  ScratchFolder dir;
  const auto path = dir / "book.xls";
  python(R"(
import sys, datetime, xlwt
wb = xlwt.Workbook()
ws = wb.add_sheet("Stock")
ws.write(0, 0, "item")
ws.write(0, 1, "count")
ws.write(1, 0, "bolts")
ws.write(1, 1, 120)
ws.write(2, 0, "nuts")
ws.write(2, 1, 3.5)
ws.write(3, 0, "ok")
ws.write(3, 1, True)
ws.write(4, 0, "sum")
ws.write(4, 1, xlwt.Formula("B2+B3"))
ws.write(5, 0, "day")
ws.write(5, 1, datetime.date(2024, 1, 2), xlwt.easyxf(num_format_str="YYYY-MM-DD"))
other = wb.add_sheet("Other")
other.write(2, 3, "alone")
wb.save(sys.argv[1])
)",
         path);
  const Opened o = open(path);
  ASSERT_EQ(o.sheets.size(), 2u) << o.refusal.value_or("");
  EXPECT_EQ(o.sheets[0].name, "Stock");
  // xlwt caches an empty text as a formula's result, so its cell is empty.
  EXPECT_EQ(o.sheets[0].rows, (Rows{{"item", "count"},
                                    {"bolts", "120"},
                                    {"nuts", "3.5"},
                                    {"ok", "true"},
                                    {"sum", ""},
                                    {"day", "45293"}}));
  EXPECT_EQ(o.sheets[1].rows, (Rows{{"alone"}}));
}

}  // namespace
}  // namespace parimonde::ingest
