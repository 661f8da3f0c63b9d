/*
 * Checks the guard that measures an .xlsx package and either refuses it with a sentence or lets it
 * pass. Most tests build members with the workbook fixture, change one of them, and hand the list
 * to guard(), which zips it and returns the answer of xlsx_refusal. A few call survey_xlsx to see
 * which archive members it found for the sheets and shared strings. Limits are tried on both
 * sides, and several tests depend on the order of the members, since they are changed by index and
 * only the first one's declared size can be altered.
 */
#include <gtest/gtest.h>

#include <algorithm>
#include <filesystem>
#include <string>
#include <vector>

#include "ingest/sheets/sheet_refusals.hpp"
#include "ingest/sheets/sheet_xlsx_guard.hpp"
#include "ingest/tests/scratch_folder.hpp"
#include "ingest/sheets/tests/workbook_fixture.hpp"
#include "ingest/tests/zip_fixture.hpp"

namespace parimonde::ingest {
namespace {

using testing::Member;
using testing::ScratchFolder;
using testing::worksheet;
using testing::write_zip;
using testing::xlsx_members;

const std::string kSheet = worksheet("<row r=\"1\"><c r=\"A1\"><v>1</v></c></row>");
// Has to stay below kSheet: objects at namespace scope in one file are built in the order they are
// defined, and this one copies kSheet.
const std::vector<testing::XlsxSheet> kOneSheet = {{"One", kSheet}};

// The declared size is overwritten after the zip is written, and only for the first member. A test
// that uses first_declared must therefore put the member it means at the front.
std::optional<std::string> guard(const std::vector<Member>& members,
                                 std::optional<std::uint32_t> first_declared = std::nullopt) {
  ScratchFolder dir;
  const auto path = dir / "book.xlsx";
  write_zip(path, members);
  if (first_declared) testing::declare_first_size(path, *first_declared);
  return xlsx_refusal(path);
}

// The attributes are joined straight onto the xmlns attribute, so a non-empty value must begin
// with a space.
std::string sst(std::string_view attributes, std::string_view items = "<si><t>a</t></si>") {
  return "<?xml version=\"1.0\"?><sst xmlns=\"m\"" + std::string(attributes) + ">" +
         std::string(items) + "</sst>";
}

// A sheet part of at least `mib` MiB made of short rows.
std::string mib_sheet(std::size_t mib) {
  constexpr std::string_view kRow = "<row><c><v>1</v></c></row>";
  std::string rows;
  // The loop may run past the target by less than one row, and the extra room covers that without
  // a second allocation.
  rows.reserve((mib << 20) + kRow.size());
  while (rows.size() < (mib << 20)) rows += kRow;
  return worksheet(rows);
}

TEST(XlsxGuard, AnOrdinaryWorkbookPassesAndIsSurveyed) {
  ScratchFolder dir;
  const auto path = dir / "book.xlsx";
  write_zip(path, xlsx_members({{"One", kSheet}, {"Two", kSheet}}, sst(" uniqueCount='1'")));
  const auto survey = survey_xlsx(path);
  EXPECT_EQ(survey.refusal, std::nullopt);
  ASSERT_TRUE(survey.archive);
  EXPECT_EQ(survey.shared_strings, std::vector<std::string>{"xl/sharedStrings.xml"});
  ASSERT_EQ(survey.folders.size(), 1u);
  EXPECT_EQ(survey.folders[0].folder, "xl/");
  ASSERT_EQ(survey.folders[0].sheets.size(), 2u);
  // Member numbers follow the order in which xlsx_members writes: three package parts, the first
  // sheet at 3, the second at 4.
  EXPECT_EQ(survey.folders[0].sheets[1].members, std::vector<zip_uint64_t>{4});
}

TEST(XlsxGuard, TheFileAndItsDirectory) {
  ScratchFolder dir;
  // A compound file under an .xlsx name is refused on its first bytes, the archive never
  // opened; fewer than eight bytes are left to the reader.
  const std::string compound("\xD0\xCF\x11\xE0\xA1\xB1\x1A\xE1 rest of a legacy workbook");
  EXPECT_EQ(xlsx_refusal(dir.write("locked.xlsx", compound)), sentence::kLocked);
  EXPECT_EQ(xlsx_refusal(dir.write("short.xlsx", compound.substr(0, 7))), std::nullopt);
  EXPECT_EQ(xlsx_refusal(dir.write("text.xlsx", "not a zip at all")), std::nullopt);
  std::filesystem::create_directory(dir / "folder.xlsx");
  EXPECT_EQ(xlsx_refusal(dir / "folder.xlsx"), std::nullopt);

  for (const std::size_t entries : {50'000, 50'001}) {
    auto members = xlsx_members(kOneSheet);
    // Counting starts from the members already there, four for one sheet, so the archive holds
    // exactly `entries` of them.
    for (std::size_t i = members.size(); i < entries; ++i)
      members.push_back({"x/" + std::to_string(i), "", true});
    EXPECT_EQ(guard(members),
              entries > 50'000 ? std::optional(sentence::packed(entries)) : std::nullopt);
  }

  // Any member declaring more than 256 MiB, a picture too.
  for (const std::uint32_t declared : {268'435'456u, 268'435'457u}) {
    auto members = xlsx_members(kOneSheet);
    members.insert(members.begin(), Member{"xl/media/image1.png", "\x89PNG", true});
    EXPECT_EQ(guard(members, declared),
              declared > 268'435'456u ? std::optional(sentence::unpacks(declared)) : std::nullopt);
  }
}

TEST(XlsxGuard, SharedStrings) {
  struct Case {
    const char* what;
    std::string part;
    std::optional<std::string> answer;
  };
  // The part itself stays below 64 MiB, 2,500,000 × 26 = 65,000,000 bytes, so its declared size is
  // no reason to refuse. Held in memory, each string counts 24 + 10 = 34 bytes, and the budget of
  // 67,108,864 is crossed at about string 1,973,791.
  std::string many;
  // 24 bytes a string plus its text pass 64 MiB part way; a broken tail comes too late.
  for (std::size_t i = 0; i < 2'500'000; ++i) many += "<si><t>0123456789</t></si>";
  // The claim limit is 64 MiB at 24 bytes a string: 2,796,202 × 24 = 67,108,848 fits and one more
  // string gives 67,108,872. A large claim counts whether a smaller one stands before or after it,
  // and a negative one is ignored.
  const Case cases[] = {
      {"claim at the limit", sst(" uniqueCount=\"2796202\""), std::nullopt},
      {"claim past it", sst(" uniqueCount=\"2796203\""), sentence::claims(2'796'203)},
      {"prefixed claim", sst(" x:uniqueCount=\"2796203\" uniqueCount=\"1\""),
       sentence::claims(2'796'203)},
      {"repeated claim", sst(" uniqueCount=\"1\" uniqueCount=\"2796203\""),
       sentence::claims(2'796'203)},
      {"padded claim", sst(" uniqueCount=\" 2796203 \""), sentence::claims(2'796'203)},
      {"not a number", sst(" uniqueCount=\"-3000000\""), std::nullopt},
      {"budget crossed part way", sst("", many + "<si><t>broken"), sentence::shared()},
      {"one run past 8 MiB", sst("", "<si><t>" + std::string(8'388'609, 'x') + "</t></si>"),
       sentence::piece()},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(guard(xlsx_members(kOneSheet, c.part)), c.answer) << c.what;
  }
  // Declared past 64 MiB.
  auto members = xlsx_members(kOneSheet);
  // The relationships do not list this part, so the refusal shows that it is found by its name.
  members.insert(members.begin(), Member{"xl/sharedStrings.xml", sst("")});
  EXPECT_EQ(guard(members, 67'108'865), sentence::unpacks(67'108'865));
}

TEST(XlsxGuard, ADamagedSharedStringsPartEndsOnlyItsOwnReading) {
  const Member decoy{"zzz/badsharedStrings.xml", "<sst><si><t>a</t></bad"};
  auto claims = xlsx_members(kOneSheet, sst(" uniqueCount=\"3000000\""));
  claims.insert(claims.begin(), decoy);
  EXPECT_EQ(guard(claims), sentence::claims(3'000'000));

  // 150 MiB is less than the 256 MiB a member may declare, so this refusal comes from measuring
  // the sheet, after the damaged part at the front has been met.
  auto oversized = xlsx_members({{"Big", mib_sheet(150)}});
  oversized.insert(oversized.begin(), decoy);
  EXPECT_EQ(guard(oversized), sentence::unpacks(150u << 20));
}

TEST(XlsxGuard, HeldParts) {
  // The 14 bytes taken off are the space, formatCode, the equals sign and the two quotes;
  // format_bytes must not be smaller, or the unsigned subtraction wraps. With the text charged for
  // each of the 1,000,000 xf elements, 1073 gives 1,073,000,000, below 1 GiB (1,073,741,824), and
  // 1074 gives 1,074,000,000, above it.
  auto styles = [](std::size_t format_bytes) {
    // The attribute text after "numFmt" is `format_bytes` long.
    const std::string format =
        "<numFmt formatCode=\"" + std::string(format_bytes - 14, '0') + "\"/>";
    std::string xfs;
    for (int i = 0; i < 1'000'000; ++i) xfs += "<xf/>";
    return "<styleSheet><numFmts>" + format + "</numFmts><cellXfs>" + xfs +
           "</cellXfs></styleSheet>";
  };
  auto sheets = [](std::size_t n) {
    std::string listed;
    for (std::size_t i = 0; i < n; ++i)
      listed += "<sheet name=\"S" + std::to_string(i) + "\" sheetId=\"1\" r:id=\"rId1\"/>";
    auto members = xlsx_members(kOneSheet);
    members[1].bytes = testing::workbook_xml(listed);
    return members;
  };
  EXPECT_EQ(guard(xlsx_members(kOneSheet, {}, {{"xl/styles.xml", styles(1073)}})), std::nullopt);
  EXPECT_EQ(guard(xlsx_members(kOneSheet, {}, {{"xl/styles.xml", styles(1074)}})),
            sentence::kFormats);
  EXPECT_EQ(guard(sheets(1000)), std::nullopt);
  EXPECT_EQ(guard(sheets(1001)), sentence::sheets(1001));

  // The relationship lists are read first, and every sheet is charged twice the longest
  // link met: 40 sheets after a link of 1 MiB pass 64 MiB.
  auto linked = sheets(40);
  // 40 sheets × 2 × 1 MiB is 80 MiB. The long link belongs to a relationship that no sheet uses,
  // yet it still sets the charge.
  linked[0].bytes = "<Relationships>" +
                    testing::relationship("rId2", "custom", std::string(1 << 20, 'x')) +
                    testing::relationship("rId1", "officeDocument", "xl/workbook.xml") +
                    "</Relationships>";
  EXPECT_EQ(guard(linked), sentence::lists());
  EXPECT_EQ(guard(sheets(30)), std::nullopt);
}

TEST(XlsxGuard, SheetStructure) {
  using testing::relationship;
  // Both lengths are given because the text holds zero bytes; built from the bare literal, the
  // second string would end after its first character.
  const std::string utf16_bom = std::string("\xFF\xFE", 2) + std::string("<\0w\0/\0>\0", 8);
  auto with = [](std::size_t at, std::string bytes) {
    auto members = xlsx_members(kOneSheet);
    members[at].bytes = std::move(bytes);
    return members;
  };
  auto rels = [](const std::string& body) {
    return "<Relationships>" + body + "</Relationships>";
  };
  EXPECT_EQ(guard(with(1, utf16_bom)), not_utf8_xml());
  // These bytes are plain ASCII, so the encoding named in the declaration is enough for a refusal,
  // without a byte order mark.
  EXPECT_EQ(guard(with(1, "<?xml version=\"1.0\" encoding=\"UTF-16\"?><workbook/>")),
            not_utf8_xml());
  // First the workbook asks for rId1 and the list has only rId9; then rId1 exists but names a part
  // that is not in the archive. Both get the same sentence.
  EXPECT_EQ(guard(with(2, rels(relationship("rId9", "worksheet", "worksheets/sheet1.xml")))),
            sentence::kMissing);
  EXPECT_EQ(guard(with(2, rels(relationship("rId1", "worksheet", "worksheets/none.xml")))),
            sentence::kMissing);
  // Without a way to the workbook there is nothing to measure.
  EXPECT_EQ(guard(with(0, "<Relationships/>")), std::nullopt);

  // Targets relative, absolute or escaped all find a sheet stored with backslashes and
  // capitals.
  for (const std::string target :
       {"worksheets/sheet1.xml", "/xl/worksheets/sheet1.xml", "worksheets/sheet&#49;.xml"}) {
    auto members = with(2, rels(relationship("rId1", "worksheet", target)));
    members[3].name = "xl\\worksheets\\Sheet1.XML";
    ScratchFolder dir;
    write_zip(dir / "b.xlsx", members);
    const auto survey = survey_xlsx(dir / "b.xlsx");
    EXPECT_EQ(survey.refusal, std::nullopt) << target;
    ASSERT_EQ(survey.folders.size(), 1u);
    EXPECT_EQ(survey.folders[0].sheets.at(0).members, std::vector<zip_uint64_t>{3}) << target;
  }
}

TEST(XlsxGuard, SheetSizes) {
  const std::string hundred = mib_sheet(100);
  EXPECT_EQ(guard(xlsx_members({{"A", hundred}, {"B", hundred}})), sentence::unpacks(200u << 20));

  // 300 MiB declared is refused on the directory; declared small, by what it unpacks to.
  auto members = xlsx_members({{"Big", mib_sheet(300)}});
  // Brings the sheet from index 3 to the front and keeps the other members in order, so that
  // guard() can alter its declared size.
  std::rotate(members.begin(), members.begin() + 3, members.begin() + 4);
  ASSERT_EQ(members[0].name, "xl/worksheets/sheet1.xml");
  const auto big = members[0].bytes.size();
  EXPECT_EQ(guard(members), sentence::unpacks(big));
  // A declared size of 1000 gets past the directory check. The sheet is then measured while it
  // unpacks, and the sentence names 256 MiB, not the full 300.
  EXPECT_EQ(guard(members, 1000), sentence::unpacks(256u << 20));
}

}  // namespace
}  // namespace parimonde::ingest
