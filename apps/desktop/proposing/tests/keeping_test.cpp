// Keeping candidates without a store: which document passages and pictures fall to which
// kept or added candidate, where an added name goes, and what a table keeps.
#include "apps/desktop/proposing/keeping.hpp"

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "interpret/blocks.hpp"

namespace parimonde::desktop::proposing {
namespace {

using Names = std::vector<std::string>;

// B001 title, B002 intro; Halworth's section B003-B006, Bexmoor's B007-B008; after it,
// passages the proposal gave nobody: B009 opens with a kept name, B010 with "Marchbank".
constexpr std::string_view kShops =
    "# Shops\n\n"                        // B001 line 1
    "Two shops on the high street.\n\n"  // B002 line 3
    "## Halworth\n\n"                    // B003 line 5
    "Halworth sells bread.\n\n"          // B004 line 7
    "Marchbank bakes for it.\n\n"        // B005 line 9
    "Halworth Bakery opens at six.\n\n"  // B006 line 11
    "## Bexmoor\n\n"                     // B007 line 13
    "Bexmoor sells fish.\n\n"            // B008 line 15
    "Halworth is across the road.\n\n"   // B009 line 17
    "Marchbank again.\n\n"               // B010 line 19
    "A closing note.\n";                 // B011 line 21

// The content "as proposed" is a marker: a document's kept records get their content rebuilt from
// the blocks, while a table's records must come back with it unchanged.
importing::Sourced record(std::string name, Names texts) {
  return {
      "/d/shops.md", {std::move(name), std::move(texts), "as proposed", {}}, {}, {}, std::nullopt};
}

// The ids given here must follow the block numbers of kShops. Only Halworth has a field and a
// provenance, so a test can see whether they survive.
Reading shops() {
  Reading r{"/d/shops.md", {}, {}, {}, std::nullopt};
  r.opened.text = kShops;
  r.found = {record("Halworth", {"B003", "B004", "B005", "B006"}),
             record("Bexmoor", {"B007", "B008"})};
  r.found[0].proposed.fields = {{"price", "£12", 7, 7, true}};
  r.found[0].provenance.push_back({});
  r.found[0].provenance[0].document = "/d/shops.md";
  return r;
}

// Each record as "name: ids".
Names shown(const std::vector<importing::Sourced>& records) {
  Names out;
  for (const importing::Sourced& r : records) {
    std::string line = r.proposed.name + ":";
    // A record without passages shows as its name and a bare colon, as in "Halworth Bakery:".
    for (const std::string& id : r.proposed.texts) line += " " + id;
    out.push_back(line);
  }
  return out;
}

TEST(AssignPassages, PassagesFollowTheKeptAndAddedNames) {
  struct Case {
    std::string_view name;
    // Ids have the form reading:record, so "0:1" is Bexmoor in the reading passed with index 0.
    KeptIds keep;
    Names added;
    Names want;
  };
  // With Marchbank added, B005 moves to it because it opens with that name, B006 stays because it
  // opens with the kept Halworth, and B011 follows B010. Once Halworth is removed, B006 follows
  // Marchbank instead, and B003 and B004 go to nobody. B009 stays unplaced in all four cases.
  const std::vector<Case> cases{
      {"kept only: what nobody was given stays unplaced",
       {"0:0", "0:1"},
       {},
       {"Halworth: B003 B004 B005 B006", "Bexmoor: B007 B008"}},
      {"an added name takes a kept one's passage that opens with it, and what follows it",
       {"0:0", "0:1"},
       {"Marchbank"},
       {"Halworth: B003 B004 B006", "Bexmoor: B007 B008", "Marchbank: B005 B010 B011"}},
      {"a passage opening with a kept name too stays where the proposal put it",
       {"0:0", "0:1"},
       {"Halworth Bakery"},
       {"Halworth: B003 B004 B005 B006", "Bexmoor: B007 B008", "Halworth Bakery:"}},
      {"a removed candidate's passages follow the current name",
       {"0:1"},
       {"Marchbank"},
       {"Bexmoor: B007 B008", "Marchbank: B005 B006 B010 B011"}},
  };
  for (const Case& c : cases) {
    const std::vector<importing::Sourced> got = assign_passages(shops(), 0, c.keep, c.added);
    EXPECT_EQ(shown(got), c.want) << c.name;
  }
}

// Halworth loses B005 to Marchbank, so its content must close the gap, while its field and
// provenance stay. The added record has the same document path but starts without fields or
// provenance.
TEST(AssignPassages, RecordsCarryTheKeptFieldsAndTheBlocksTexts) {
  const std::vector<importing::Sourced> got =
      assign_passages(shops(), 0, {"0:0", "0:1"}, Names{"Marchbank"});
  // Stops the test here if the count is wrong, since the lines below index the records.
  ASSERT_EQ(got.size(), 3u);
  EXPECT_EQ(got[0].proposed.fields, shops().found[0].proposed.fields);
  EXPECT_EQ(got[0].provenance, shops().found[0].provenance);
  EXPECT_EQ(got[0].proposed.content,
            "## Halworth\n\nHalworth sells bread.\n\nHalworth Bakery opens at six.");
  EXPECT_EQ(got[2].document, "/d/shops.md");
  EXPECT_EQ(got[2].proposed.content,
            "Marchbank bakes for it.\n\nMarchbank again.\n\nA closing note.");
  EXPECT_TRUE(got[2].proposed.fields.empty());
  EXPECT_TRUE(got[2].provenance.empty());
  EXPECT_EQ(got[2].sheet, std::nullopt);
}

TEST(AssignPassages, APictureGoesToTheBlockItStandsIn) {
  // Gives the byte position of the first occurrence, so the texts searched for must pick out one
  // spot in kShops.
  const auto at = [](std::string_view text) {
    const std::size_t place = kShops.find(text);
    EXPECT_NE(place, std::string_view::npos) << text;
    return static_cast<std::uint64_t>(place);
  };
  struct Case {
    std::string_view name;
    std::uint64_t place;
    std::optional<std::string> owner;  // none: not attached
  };
  // A picture on a block's first byte belongs to the block before: at the start of B005, which is
  // Marchbank's, it goes to Halworth, the holder of B004. A place past the end falls to the last
  // block, B011, held by Marchbank. At 0 it meets the title, which nobody holds, and is not
  // attached.
  const std::vector<Case> cases{
      {"inside a block", at("fish"), "Bexmoor"},
      {"at a block's first byte: the block before", at("## Bexmoor"), "Halworth"},
      {"at a block's first byte, the one before held by another", at("Marchbank bakes"),
       "Halworth"},
      {"on the empty line after a block", at("## Bexmoor") - 1, "Halworth"},
      {"at the start of the text, on a block nobody holds", 0, std::nullopt},
      {"past the end of the text", kShops.size() + 40, "Marchbank"},
  };
  for (const Case& c : cases) {
    Reading r = shops();
    r.written = {{c.place, {"/p/one.png", store::model::MediaKind::Image}}};
    const std::vector<importing::Sourced> got =
        assign_passages(r, 0, {"0:0", "0:1"}, Names{"Marchbank"});
    // Collects every holder, so a picture attached to two records would fail as well as one
    // attached to the wrong record.
    Names holding;
    for (const importing::Sourced& s : got)
      if (!s.attached.empty()) holding.push_back(s.proposed.name);
    EXPECT_EQ(holding, c.owner ? Names{*c.owner} : Names{}) << c.name;
  }
}

// One run of marks and the spaces around it are skipped, then the name, itself trimmed, is
// compared as a prefix and not as a whole word, so "Halworthy Lane" opens with "Halworth". Only
// ASCII letters ignore case: é and É differ. A blank name matches nothing.
TEST(OpensWith, MarksSpacesAndAsciiCase) {
  struct Case {
    std::string_view text;
    std::string_view name;
    bool opens;
  };
  const std::vector<Case> cases{
      {"## Halworth sells bread", "halworth", true},
      {"  #  HALWORTH", " Halworth ", true},
      {"Halworthy Lane", "Halworth", true},
      {"Hal", "Halworth", false},
      {"# # Halworth", "Halworth", false},
      {"Sells Halworth", "Halworth", false},
      {"Café Nord", "CAFé", true},
      {"Café Nord", "CAFÉ", false},
      {"Halworth", "  ", false},
      {"", "Halworth", false},
  };
  for (const Case& c : cases)
    EXPECT_EQ(opens_with(c.text, c.name), c.opens) << c.text << " / " << c.name;
}

Reading table() {
  // The engaged but empty rows make this a table; the document fixtures pass std::nullopt in the
  // same place.
  Reading r{"/d/prices.csv", {}, {}, {}, std::vector<store::model::SourceBlock>{}};
  r.opened.text = "Halworth,12\n\nBexmoor,9";
  r.found = {record("Halworth", {"row-1"}), record("Bexmoor", {"row-2"})};
  // Set on one record so that the exact comparison in the KeptRecords test also covers the sheet.
  r.found[1].sheet = "Prices";
  return r;
}

// A document that comes first but has no block opening with any name the tests add, so a name
// lands here only as the fallback.
Reading notes() {
  Reading r{"/d/notes.md", {}, {}, {}, std::nullopt};
  r.opened.text = "# Notes\n\n## Opening hours\n\nMost open at nine.";
  r.found = {record("Opening hours", {"B002", "B003"})};
  return r;
}

TEST(PlaceAdded, EachNameOnceInTheFirstDocumentThatOpensWithIt) {
  const std::vector<Reading> readings{notes(), table(), shops()};
  const Names kept{"Halworth"};
  struct Case {
    std::string_view name;
    Names added;
    // One list for each reading, in the same order; the table's stays empty because added names go
    // only to documents.
    std::vector<Names> want;
  };
  // " marchbank " goes to the third reading, where B005 opens with it. In the last case
  // "MARCHBANK" repeats the name before it and " halworth" repeats the kept one, while "Halworth
  // Lane" is a new name that opens no block and so goes to the notes.
  const std::vector<Case> cases{
      {"a name a block opens goes there, trimmed", {" marchbank "}, {{}, {}, {"marchbank"}}},
      {"a name no block opens goes to the first document", {"Ashcombe"}, {{"Ashcombe"}, {}, {}}},
      {"repeats of an added or a kept name, and empty names, are dropped",
       {"Marchbank", "MARCHBANK", " halworth", "", "  ", "Halworth Lane"},
       {{"Halworth Lane"}, {}, {"Marchbank"}}},
  };
  for (const Case& c : cases) EXPECT_EQ(place_added(readings, kept, c.added), c.want) << c.name;
  EXPECT_EQ(place_added({table()}, kept, Names{"Ashcombe"}), std::vector<Names>{{}})
      << "with no document reading the name is dropped";
}

// "7:0" names no reading and "1:9" no record, and both are passed over. The added "bexmoor"
// repeats a kept name and is dropped, while "Ashcombe" opens no block and falls to the notes. The
// results follow the order of the readings, so Ashcombe comes first.
TEST(KeptRecords, TablesKeepTheirRecordsAndAddedNamesGoToDocuments) {
  const std::vector<Reading> readings{notes(), table(), shops()};
  const std::vector<importing::Sourced> got =
      kept_records(readings, {"1:1", "2:1", "7:0", "1:9"}, Names{"Ashcombe", "bexmoor"});
  EXPECT_EQ(shown(got), (Names{"Ashcombe:", "Bexmoor: row-2", "Bexmoor: B007 B008"}));
  EXPECT_EQ(got[0].document, "/d/notes.md") << "the first document reading, with no passage";
  EXPECT_EQ(got[0].proposed.content, "");
  EXPECT_EQ(got[1], table().found[1]) << "a table's record exactly as proposed";
  EXPECT_TRUE(kept_records(readings, {}, {}).empty());
}

}  // namespace
}  // namespace parimonde::desktop::proposing
