/*
 * Runs the OpenDocument guard over whole packages on disk and compares the sentence it refuses
 * with, or none. Small builders make tables, rows and cells, guard_content puts them into a
 * content document, and guard writes the archive and calls ods_refusal. The cases stand on both
 * sides of the limits on entries, manifest size, grid area, text and tables. The last two tests
 * work as a pair: the parent writes a part of 200 MiB and starts this same program again, with
 * environment variables telling the child what to walk and where to leave its peak memory.
 */
#include <gtest/gtest.h>
#include <sys/resource.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cstdlib>
#include <fstream>
#include <iostream>
#include <string>
#include <vector>

#include "ingest/sheets/sheet_ods_guard.hpp"
#include "ingest/sheets/sheet_refusals.hpp"
#include "ingest/tests/scratch_folder.hpp"
#include "ingest/sheets/tests/workbook_fixture.hpp"
#include "ingest/tests/zip_fixture.hpp"

namespace parimonde::ingest {
namespace {

using testing::Member;
using testing::ods_content;
using testing::ods_members;
using testing::ScratchFolder;
using testing::write_zip;

// Writes the members in the order given. first_declared replaces the size stated for the first
// member while its bytes stay as they are, so a test about a false claim has to put that member
// first.
std::optional<std::string> guard(const std::vector<Member>& members,
                                 std::optional<std::uint32_t> first_declared = std::nullopt) {
  ScratchFolder dir;
  const auto path = dir / "book.ods";
  write_zip(path, members);
  if (first_declared) testing::declare_first_size(path, *first_declared);
  return ods_refusal(path);
}

std::optional<std::string> guard_content(const std::string& body, const std::string& styles = {}) {
  return guard(ods_members(ods_content(body, styles)));
}

// The name is inserted without escaping, so it must not contain quotes or markup.
std::string table(const std::string& rows, const std::string& name = "T") {
  return "<table:table table:name=\"" + name + "\">" + rows + "</table:table>";
}
// The attributes are joined straight to the tag name, so they must begin with a space, as the
// strings from rows and columns do. The same holds for the cell builders below.
std::string row(const std::string& cells, const std::string& attributes = {}) {
  return "<table:table-row" + attributes + ">" + cells + "</table:table-row>";
}
std::string number(const std::string& attributes = {}) {
  return "<table:table-cell office:value-type=\"float\" office:value=\"1\"" + attributes +
         "><text:p>1</text:p></table:table-cell>";
}
// Without a value, type or formula the cell is unoccupied, and a repeat on it claims no area by
// itself.
std::string empty(const std::string& attributes = {}) {
  return "<table:table-cell" + attributes + "/>";
}
// The body is raw markup, so cases can put paragraphs, space elements, annotations and references
// in it.
std::string text_cell(const std::string& body, const std::string& attributes = {}) {
  return "<table:table-cell office:value-type=\"string\"" + attributes + ">" + body +
         "</table:table-cell>";
}
std::string columns(std::uint64_t n) {
  return " table:number-columns-repeated=\"" + std::to_string(n) + "\"";
}
std::string rows(std::uint64_t n) {
  return " table:number-rows-repeated=\"" + std::to_string(n) + "\"";
}

TEST(OdsGuard, ThePackage) {
  EXPECT_EQ(guard_content(table(row(number()))), std::nullopt);
  // 50,000 entries pass and 50,001 are refused.
  for (const std::size_t entries : {50'000, 50'001}) {
    auto members = ods_members(ods_content(table(row(number()))));
    // Starts at the number of members already there, so the total is exactly the entries under
    // test.
    for (std::size_t i = members.size(); i < entries; ++i)
      members.push_back({"x/" + std::to_string(i), "", true});
    EXPECT_EQ(guard(members),
              entries > 50'000 ? std::optional(sentence::packed(entries)) : std::nullopt);
  }
  // The manifest, by what it unpacks to and by what it declares.
  for (const std::size_t bytes : {4'194'304, 4'194'305}) {
    // The tags take 7 bytes, 3 to open and 4 to close, so the manifest unpacks to exactly the size
    // under test: 4 MiB passes and one byte more does not.
    const std::string manifest = "<m>" + std::string(bytes - 7, ' ') + "</m>";
    auto members = ods_members(ods_content(table(row(number()))));
    members[1].bytes = manifest;
    EXPECT_EQ(guard(members),
              bytes > 4'194'304 ? std::optional(sentence::manifest()) : std::nullopt);
  }
  // The manifest comes first because guard changes the declared size of the first member. Its real
  // content is 4 bytes, so the refusal rests on the claim alone.
  std::vector<Member> declared = {{"META-INF/manifest.xml", "<m/>"},
                                  {"content.xml", ods_content(table(row(number())))}};
  EXPECT_EQ(guard(declared, 4'194'305), sentence::manifest());
  // Now the content part is first and carries the false size, 300 MiB, so the refusal is the one
  // about unpacking.
  std::swap(declared[0], declared[1]);
  EXPECT_EQ(guard(declared, 300u << 20), sentence::unpacks(300u << 20));
  // Without content the reader is left to find out.
  EXPECT_EQ(guard({{"META-INF/manifest.xml", "<m/>"}}), std::nullopt);
}

TEST(OdsGuard, RepeatCounts) {
  const std::string huge_rows = rows(1'048'576);
  // The limit behind these numbers is 2,000,000 cells. 1,983,616 + 16,384 reaches it exactly, so
  // the value after the empty run makes one too many. Rows repeated 1,000,000 times pass with 2
  // columns and fail with 3, the empty cell in front being counted. Over two tables, 1,000 * 1,500
  // leaves 500,000, and the 600,000 of U exceed that. A reference is refused in a column repeat
  // yet passes in a row repeat or a run of spaces.
  const struct {
    const char* what;
    std::string body;
    std::optional<std::string> answer;
  } cases[] = {
      {"column repeat as a reference", table(row(number(" table:number-columns-repeated=\"&#51;\""))),
       std::string(sentence::kRepeat)},
      {"row repeat as a reference", table(row(number(), " table:number-rows-repeated=\"&#51;\"")),
       std::nullopt},
      {"spaces count as a reference", table(row(text_cell("<text:p>a<text:s text:c=\"&#53;\"/></text:p>"))),
       std::nullopt},
      {"space before a row repeat", table(row(number(), " table:number-rows-repeated=\" 3\"")),
       std::string(sentence::kRepeat)},
      {"space before a column repeat", table(row(number(" table:number-columns-repeated=\" 3\""))),
       std::string(sentence::kRepeat)},
      {"letters in a run of spaces", table(row(text_cell("<text:p><text:s text:c=\"x\"/></text:p>"))),
       std::string(sentence::kRepeat)},
      // Occupied, the repeats span 1,048,576 × 1,024 cells; empty, no area at all.
      {"a huge occupied area", table(row(number(columns(1024)), huge_rows)),
       sentence::big_grid("T", 1'048'576, 1024, 1'073'741'824)},
      {"a huge empty area", table(row(empty(columns(1024)), huge_rows)), std::nullopt},
      // A run of empty cells counts only when an occupied cell follows it.
      {"trailing empties", table(row(number(columns(1'983'616)) + empty(columns(16'384)))),
       std::nullopt},
      {"empties then a value",
       table(row(number(columns(1'983'616)) + empty(columns(16'384)) + number())),
       sentence::cumulative("T")},
      // The area starts at the first occupied row; columns count from the first.
      {"an area from row 500,000",
       table(row(empty(), rows(500'000)) + row(number(columns(2)), rows(1'000'000))),
       std::nullopt},
      {"an area from row 500,000 one too wide",
       table(row(empty(), rows(500'000)) + row(empty() + number(columns(2)), rows(1'000'000))),
       sentence::big_grid("T", 1'000'000, 3, 3'000'000)},
      // Closed tables' areas are taken off what the next may span.
      {"areas over two tables",
       table(row(number(columns(1000)), rows(1500))) +
           table(row(number(columns(1000)), rows(600)), "U"),
       sentence::cumulative("U")},
  };
  for (const auto& c : cases) EXPECT_EQ(guard_content(c.body), c.answer) << c.what;
}

TEST(OdsGuard, TextBudget) {
  // 1,000,000 rows of one string cell: with the table's name each text byte costs about
  // a million, so 35 bytes pass and 36 do not.
  auto one = [](const std::string& cell) { return table(row(cell, rows(1'000'000))); };
  const std::string refused = sentence::text("T");
  // The cases add up to 35 or 36 counted bytes. Three paragraphs of 11 with two breaks are 35 and
  // pass; 11 + 11 + 12 + 2 is 36. Thirty letters and a run of 5 spaces are 35, as are 31 letters
  // and "&amp;", which counts four though it is five characters long. Annotation text adds
  // nothing, nor does a date once the cell has a value, but a formula counts in full.
  const struct {
    const char* what;
    std::string cell;
    bool passes;
  } cases[] = {
      {"35 bytes", text_cell("<text:p>" + std::string(35, 'x') + "</text:p>"), true},
      {"36 bytes", text_cell("<text:p>" + std::string(36, 'x') + "</text:p>"), false},
      {"annotations are not counted",
       text_cell("<office:annotation><text:p>" + std::string(500, 'x') +
                 "</text:p></office:annotation><text:p>" + std::string(35, 'x') + "</text:p>"),
       true},
      {"paragraph breaks count one each",
       text_cell("<text:p>" + std::string(11, 'x') + "</text:p><text:p>" + std::string(11, 'x') +
                 "</text:p><text:p>" + std::string(12, 'x') + "</text:p>"),
       false},
      {"paragraph breaks within the limit",
       text_cell("<text:p>" + std::string(11, 'x') + "</text:p><text:p>" + std::string(11, 'x') +
                 "</text:p><text:p>" + std::string(11, 'x') + "</text:p>"),
       true},
      {"a space counts one", text_cell("<text:p>" + std::string(35, 'x') + "<text:s/></text:p>"),
       false},
      {"a run of spaces its count",
       text_cell("<text:p>" + std::string(30, 'x') + "<text:s text:c=\"5\"/></text:p>"), true},
      {"a reference counts four", text_cell("<text:p>" + std::string(31, 'x') + "&amp;</text:p>"),
       true},
      {"a date after a value is not counted", number(" office:date-value=\"" + std::string(36, '1') + "\""), true},
      {"formulas", number(" table:formula=\"" + std::string(36, '1') + "\""), false},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(guard_content(one(c.cell)), c.passes ? std::nullopt : std::optional(refused))
        << c.what;
  }
  // Named expressions before any table name no sheet.
  std::string names = "<table:named-expressions>";
  // 70 addresses of 1 MiB come to 73,400,320 bytes. One element stays far below the 8 MiB cap for
  // a single event, so the refusal is about text and not about an oversized piece.
  for (int i = 0; i < 70; ++i)
    names += "<table:named-range table:name=\"n\" table:cell-range-address=\"" +
             std::string(1 << 20, 'A') + "\"/>";
  names += "</table:named-expressions>";
  EXPECT_EQ(guard_content(names + table(row(number()))), sentence::text(""));
}

TEST(OdsGuard, TablesAndBrokenContent) {
  std::string tables;
  // 1,000 named tables are the most that pass; one more is refused with its number, 1,001.
  for (int i = 0; i < 1000; ++i) tables += table(row(number()), "S" + std::to_string(i));
  EXPECT_EQ(guard_content(tables), std::nullopt);
  EXPECT_EQ(guard_content(tables + table(row(number()), "last")), sentence::sheets(1001));
  // A table without a name is not counted.
  EXPECT_EQ(guard_content(tables + "<table:table>" + row(number()) + "</table:table>"), std::nullopt);

  const std::string whole = ods_content(table(row(number() + number())));
  // Cuts just before the row's end tag, leaving the row, the table and the document open, as in a
  // file that was not written to its end.
  const std::string cut = whole.substr(0, whole.find("</table:table-row>"));
  EXPECT_EQ(guard(ods_members(cut)), std::string(sentence::kPartWay));
  // The name lacks its closing quote, so the markup that follows is taken into the attribute value
  // and the XML is not well formed.
  const std::string quote = ods_content("<table:table table:name=\"T>" + row(number()));
  const auto e1 = guard(ods_members(quote));
  // The brackets in the sentence hold a varying reason, so just its start is compared. The
  // assertion comes first because the next line dereferences the answer.
  ASSERT_TRUE(e1);
  EXPECT_TRUE(e1->starts_with("this spreadsheet's contents could not be read (")) << *e1;
  std::string utf16("\xFF\xFE", 2);
  // A byte order mark followed by each ASCII character with a zero byte behind it makes
  // little-endian UTF-16.
  for (char c : ods_content(table(row(number())))) utf16 += std::string{c, '\0'};
  EXPECT_EQ(guard(ods_members(utf16)), not_utf8_xml());
  // These bytes are plain ASCII; declaring UTF-16 is enough to be refused.
  EXPECT_EQ(guard(ods_members("<?xml version=\"1.0\" encoding=\"UTF-16\"?><x/>")), not_utf8_xml());
  // A single text run of 8 MiB and one byte goes past the cap on one event, before the grid or the
  // text budget comes into play.
  EXPECT_EQ(guard_content(table(row(text_cell("<text:p>" + std::string(8'388'609, 'x') + "</text:p>")))),
            sentence::piece());
}

TEST(OdsCellCost, AttributesOfOneCell) {
  // The 7 handed in comes back as the first field, and the repeat is the second, where 0 is
  // allowed. The third adds up text bytes: a formula given twice counts both, 2 + 3 = 5. The
  // fourth tells whether the cell is occupied, which an empty formula does not make it. The last
  // is set for a string cell without a string-value, whose text has to come from its body. A
  // repeat that cannot be read gives no cost at all.
  const struct {
    std::string attributes;
    std::optional<OdsCell> cost;
  } cases[] = {
      {"", OdsCell{7, 1, 0, false, false}},
      {" office:value-type=\"string\"", OdsCell{7, 1, 0, true, true}},
      {" office:value-type=\"string\" office:string-value=\"abc\"", OdsCell{7, 1, 3, true, false}},
      {" office:value=\"3\" office:date-value=\"2020\"", OdsCell{7, 1, 0, true, false}},
      {" table:formula=\"\"", OdsCell{7, 1, 0, false, false}},
      {" table:formula=\"=1\" table:formula=\"=22\"", OdsCell{7, 1, 5, true, false}},
      {" table:number-columns-repeated=\"0\" office:boolean-value=\"true\"", OdsCell{7, 0, 0, true, false}},
      {" table:number-columns-repeated=\"x\"", std::nullopt},
  };
  for (const auto& c : cases) EXPECT_EQ(ods_cell(c.attributes, 7), c.cost) << c.attributes;
}

// The guard's memory stays flat however large the part: a content part of 200 MiB is walked
// by a fresh process of this test program, which reports its peak resident size.
constexpr const char* kChildEnv = "PARIMONDE_ODS_GUARD_CHILD";
// Names the file through which the child returns its figure, since its standard output carries the
// test report.
constexpr const char* kPeakEnv = "PARIMONDE_ODS_GUARD_PEAK";

// The process's peak resident size in KiB, from /proc (reset by exec, unlike getrusage).
long peak_resident_kib() {
  std::ifstream status("/proc/self/status");
  std::string line;
  while (std::getline(status, line)) {
    // Skips the 6 characters of the label; stol passes over the blanks and stops at the unit.
    if (line.starts_with("VmHWM:")) return std::stol(line.substr(6));
  }
  // No such line gives -1, which the parent's check for a positive figure turns into a failure.
  return -1;
}

TEST(OdsGuardChild, Walk) {
  const char* path = std::getenv(kChildEnv);
  // An ordinary run of all tests comes here without the variable and skips; the parent test sets
  // it for its child.
  if (!path) GTEST_SKIP() << "run by OdsGuard.MemoryStaysFlat";
  EXPECT_EQ(ods_refusal(path), std::nullopt);
  // Written after the walk, so the peak includes it.
  std::ofstream(std::getenv(kPeakEnv)) << peak_resident_kib();
}

TEST(OdsGuard, MemoryStaysFlat) {
  ScratchFolder dir;
  const auto path = dir / "big.ods";
  {
    const std::string frame = ods_content(table("@"));
    // The placeholder marks where the rows go, so the text before and after it can be written
    // around them without building the document twice.
    const auto at = frame.find('@');
    const std::string one = row(empty(" table:style-name=\"ce1\""));
    std::string content = frame.substr(0, at);
    // Reserves the final size at once: the loop stops at the first row that reaches 200 MiB, so it
    // overshoots by less than one row.
    content.reserve((200u << 20) + frame.size() + one.size());
    while (content.size() < (200u << 20)) content += one;
    content += frame.substr(at + 1);
    auto members = ods_members({});
    // Moved, not copied, so a second 200 MiB is not held. The block ends before the fork and frees
    // the members.
    members[2].bytes = std::move(content);
    write_zip(path, members);
  }
  const auto peak_file = dir / "peak";
  // This process has already held the whole part, so its own peak would say nothing about the
  // guard. The child replaces itself with a new image through exec and starts its peak afresh.
  const pid_t child = fork();
  ASSERT_GE(child, 0);
  // The child must not return into the test framework: if exec fails, it leaves at once with
  // status 127.
  if (child == 0) {
    ::setenv(kChildEnv, path.c_str(), 1);
    ::setenv(kPeakEnv, peak_file.c_str(), 1);
    ::execl("/proc/self/exe", "guard-child", "--gtest_filter=OdsGuardChild.Walk", nullptr);
    ::_exit(127);
  }
  int status = 0;
  ASSERT_EQ(::waitpid(child, &status, 0), child);
  ASSERT_TRUE(WIFEXITED(status));
  // Neither a failed exec nor a failed expectation in the child gives 0.
  EXPECT_EQ(WEXITSTATUS(status), 0);
  // Stays -1 if the child left no file, and the check below then fails.
  long peak_kib = -1;
  std::ifstream(peak_file) >> peak_kib;
  std::cout << "peak resident size walking 200 MiB of content: " << peak_kib << " KiB\n";
  RecordProperty("peak_kib", std::to_string(peak_kib));
  EXPECT_GT(peak_kib, 0);
  // 32 MiB, well under a sixth of the part, so a guard that kept the content in memory would fail.
  EXPECT_LT(peak_kib, 32 * 1024);
}

}  // namespace
}  // namespace parimonde::ingest
