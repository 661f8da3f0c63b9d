// The reading task on files the test writes, the pictures it copies and the notes it keeps,
// and how a record becomes a proposed candidate.
#include "apps/desktop/proposing/reading.hpp"

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "apps/desktop/core/tests/temp_folder.hpp"
#include "apps/desktop/proposing/proposal.hpp"

namespace parimonde::desktop::proposing {
namespace {

namespace fs = std::filesystem;
using desktop::testing::TempFolder;
using desktop::testing::write_all;

// Has two subheadings, the fewest a single file may have. Its blocks run from B001 to B006, with
// Bexmoor's section in the last two.
constexpr std::string_view kShops =
    "# Shops\n\nTwo shops on the high street, both open six days a week.\n\n"
    "## Halworth\n\nHalworth sells bread and cakes and opens late on Fridays.\n\n"
    "## Bexmoor\n\nBexmoor sells fish and shuts on Sundays.\n";

// The progress is kept beside the result, so a test can also check what was reported before a
// failure.
struct Ran {
  Result<Outcome> out;
  std::vector<Progress> progress;
};

// The callback may capture the local list by reference because each report comes before
// read_documents returns; only then is the list moved out.
Ran run(const Task& task) {
  std::vector<Progress> progress;
  auto out = read_documents(task, [&](const Progress& p) { progress.push_back(p); });
  return {std::move(out), std::move(progress)};
}

TEST(ReadDocuments, ASingleFileReportsNoTotal) {
  TempFolder tmp;
  write_all(tmp.path() / "shops.md", std::string(kShops));
  // After the path and the decision come the listed names, the pictures folder, the text
  // recognition flag and the folder flag.
  const Ran r = run({tmp.path() / "shops.md", "dec-1", {}, std::nullopt, false, false});
  ASSERT_TRUE(r.out) << r.out.error().message();
  // The total stays 0 for a single file even though done still moves from 0 to 1.
  EXPECT_EQ(r.progress, (std::vector<Progress>{{0, std::nullopt, 0}, {1, "shops.md", 0}}));
  ASSERT_EQ(r.out->readings.size(), 1u);
  const auto& found = r.out->readings[0].found;
  ASSERT_EQ(found.size(), 2u);
  EXPECT_EQ(found[0].document, (tmp.path() / "shops.md").string());
  EXPECT_EQ(found[0].proposed.name, "Halworth");
  EXPECT_EQ(found[1].proposed.texts, (std::vector<std::string>{"B005", "B006"}));
  EXPECT_TRUE(r.out->unread.empty());
}

TEST(ReadDocuments, ASpreadsheetIsNotOpenedWhateverTheCaseOfItsName) {
  TempFolder tmp;
  for (const std::string name : {"prices.xlsx", "prices.XLSX", "prices.tsv"}) {
    // The bytes are plain text that could be read, so the refusal can only come from the
    // extension.
    write_all(tmp.path() / name, "Halworth\t12\n");
    const Ran r = run({tmp.path() / name, "dec-1", {}, std::nullopt, false, false});
    ASSERT_TRUE(r.out);
    EXPECT_TRUE(r.out->readings.empty()) << name;
    EXPECT_EQ(r.out->unread, (std::vector<importing::Unread>{{name, std::string(kSpreadsheet)}}));
    // The file still counts as done, but the missing title tells that it gave no reading.
    EXPECT_EQ(r.progress, (std::vector<Progress>{{0, std::nullopt, 0}, {1, std::nullopt, 0}}));
  }
}

TEST(ReadDocuments, AFolderThatCannotBeWalkedFailsTheReading) {
  TempFolder tmp;
  // The folder is never created, so the walk fails before the first report and the progress list
  // stays empty.
  const Ran r = run({tmp.path() / "gone", "dec-1", {}, std::nullopt, false, true});
  ASSERT_FALSE(r.out);
  EXPECT_EQ(r.out.error().message(), (tmp.path() / "gone").string() + " is not a folder");
  EXPECT_TRUE(r.progress.empty());
}

TEST(WrittenPictures, SharedPlacesTellNoCandidateApart) {
  TempFolder tmp;
  // Starts the bytes with the PNG signature's opening, so they are accepted as a picture; the tag
  // makes each picture's bytes different.
  const auto png = [](std::uint64_t at, std::string tag) {
    return ingest::Inline{at, std::nullopt, "\x89PNG " + tag, "png", std::nullopt};
  };
  const std::vector<ingest::Inline> three{png(40, "a"), png(40, "b"), png(40, "c")};
  struct Case {
    std::string_view name;
    std::vector<ingest::Inline> pictures;
    std::size_t records;
    std::size_t written;
  };
  // With two records, three pictures at 40 or one at 0 say nothing about whose they are, while one
  // at 500 does. In the last case the second picture's extension is "png" but its bytes are not a
  // picture, so one of the two is written.
  const Case cases[] = {
      {"three at one place, two records", three, 2, 0},
      {"three at one place, one record", three, 1, 3},
      {"one at the start, two records", {png(0, "d")}, 2, 0},
      {"one further on, two records", {png(500, "e")}, 2, 1},
      {"places that differ", {png(0, "f"), png(9, "g")}, 2, 2},
      {"bytes that are no picture are left out", {png(0, "h"), {9, {}, "text", "png", {}}}, 2, 1},
  };
  for (const auto& c : cases) {
    const auto out = written_pictures(c.pictures, c.records, tmp.path());
    EXPECT_EQ(out.size(), c.written) << c.name;
    for (const WrittenPicture& w : out) {
      EXPECT_TRUE(fs::is_regular_file(w.attached.path)) << c.name;
      EXPECT_EQ(w.attached.kind, store::model::MediaKind::Image);
    }
  }
  EXPECT_EQ(written_pictures(three, 1, std::nullopt).size(), 0u) << "no pictures folder";
  const auto placed = written_pictures(std::vector{png(500, "e")}, 2, tmp.path());
  ASSERT_EQ(placed.size(), 1u);
  // The position in the text is carried over unchanged; assign_passages later uses it to find the
  // block that holds the picture.
  EXPECT_EQ(placed[0].place, 500u);
}

TEST(KeptNote, PictureRefusalsGoWithoutTextRecognition) {
  struct Case {
    std::string_view why;
    bool ocr, kept;
  };
  // The first note differs from the stored refusal in its capital letter and its extra sentence,
  // and must still be dropped. The last two are about files and not pictures, so they are kept
  // without text recognition.
  const Case cases[] = {
      {"Too unclear to trust. Scanning it again sharper helps.", false, false},
      {"too unclear to trust", true, true},
      {"there was nothing in this image to read", false, false},
      {"No text came out of this", false, false},
      {"nothing on this picture could be recognised", false, false},
      {"there was nothing in this file to read", false, true},
      {std::string_view(kSpreadsheet), false, true},
  };
  for (const auto& c : cases) EXPECT_EQ(kept_note(c.why, c.ocr), c.kept) << c.why;
}

// Text over 260 characters is cut, at a space if one stands late enough and otherwise at 260
// exactly. The flag is true when nothing is left beyond the name.
TEST(ExtractOf, TheNameGoesAndLongTextIsCut) {
  const std::string ellipsis = "\u2026";
  const std::string e = "\u00e9";
  auto times = [](const std::string& s, std::size_t n) {
    std::string out;
    for (std::size_t i = 0; i < n; ++i) out += s;
    return out;
  };
  struct Case {
    std::string_view name;
    std::string content, title;
    Extract out;
  };
  // The space at 200 is used for the cut. The one at 100 is too early, so 100 + 1 + 159 = 260
  // characters remain. In the third case the space is only the 71st character but stands at byte
  // 140, and it is used, so the lower limit counts bytes while the length counts characters.
  const Case cases[] = {
      {"a space at byte 200 of 300 characters",
       times("a", 200) + " " + times("b", 99),
       "Zed",
       {times("a", 200) + ellipsis, false}},
      {"a lone space at byte 100",
       times("a", 100) + " " + times("b", 199),
       "Zed",
       {times("a", 100) + " " + times("b", 159) + ellipsis, false}},
      {"260 characters of two bytes, a space at byte 140",
       times(e, 70) + " " + times(e, 200),
       "Zed",
       {times(e, 70) + ellipsis, false}},
      {"exactly 260 characters stay whole", times("a", 260), "Zed", {times("a", 260), false}},
      {"the name in front goes, white space collapses",
       "Halworth  Open\n\n late ",
       "Halworth",
       {"Open late", false}},
      {"a heading line keeps its marks",
       "## Halworth\n\nOpen late.",
       "Halworth",
       {"## Halworth Open late.", false}},
      {"only the name", " Halworth ", "Halworth", {"Halworth", true}},
      {"a placeholder", "", "Marchbank", {"", true}},
  };
  for (const auto& c : cases) EXPECT_EQ(extract_of(c.content, c.title), c.out) << c.name;
}

TEST(Reconcile, ListedNamesNoDocumentCarriesStandOnceAtTheEnd) {
  const fs::path folder = "/home/a/Shops";
  // Nothing read: one placeholder each, on a reading of the chosen folder.
  std::vector<Reading> none;
  const std::vector<std::string> listed{"Halworth", "Marchbank"};
  // Changes the list of readings in place, so candidacies must run after it to see the
  // placeholders.
  reconcile(none, listed, folder);
  const auto rows = candidacies(none, listed);
  ASSERT_EQ(rows.size(), 2u);
  // The id is record 1 of reading 0, and the document shown is the last part of the chosen
  // folder's path.
  EXPECT_EQ(rows[1], (Candidacy{"0:1", "Marchbank", "", "Shops", std::nullopt, 0, 0, true, true}));
  EXPECT_EQ(rows[0].document, "Shops");
}

// The first spelling and the order are kept: "HALWORTH" repeats the trimmed "Halworth" and is
// dropped, as are the empty and the blank name.
TEST(Cleaned, TrimmedOnceWhateverTheCase) {
  const std::vector<std::string> given{"  Halworth ", "", "HALWORTH", " ", "Bexmoor"};
  EXPECT_EQ(cleaned(given), (std::vector<std::string>{"Halworth", "Bexmoor"}));
}

}  // namespace
}  // namespace parimonde::desktop::proposing
