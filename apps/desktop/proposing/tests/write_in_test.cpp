// What a kept record becomes before it is written: where each attribute was read, which
// attributes there are, and which files beside the documents it is given.
#include "apps/desktop/proposing/write_in.hpp"

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "apps/desktop/core/tests/temp_folder.hpp"

namespace parimonde::desktop::proposing {
namespace {

namespace fs = std::filesystem;
using desktop::testing::TempFolder;
using desktop::testing::write_all;
using store::model::MediaKind;

TEST(SourceRef, DocumentSheetAndLines) {
  struct Case {
    std::optional<std::string> sheet;
    std::uint64_t start, end;
    std::string_view want;
  };
  const std::vector<Case> cases{
      {std::nullopt, 12, 15, "doc:12-15"},
      {"Prices", 4, 4, "doc#Prices:4"},
      {std::nullopt, 4, 4, "doc:4"},
      {"Prices", 0, 2, "doc#Prices:0-2"},
  };
  for (const Case& c : cases)
    EXPECT_EQ(source_ref("doc", c.sheet, {"price", "12", c.start, c.end, false}), c.want);
}

// A record with a document path and a title and nothing else, so each test fills in just the parts
// it checks.
importing::Sourced named(std::string name) {
  return {"/d/shops.md", {std::move(name), {}, "", {}}, {}, {}, std::nullopt};
}

TEST(Interpreted, FieldsPairWithProvenanceAndTheSheetIsCited) {
  importing::Sourced r = named("Halworth");
  r.sheet = "Prices";
  r.proposed.content = "Halworth sells bread.";
  r.proposed.fields = {
      {"price", "£12", 3, 3, true}, {"opens", "9am", 4, 6, false}, {"closes", "5pm", 7, 7, false}};
  // Two provenance entries stand against three fields, so pairing stops after "opens", and
  // "closes", which has no provenance, must yield no attribute.
  r.provenance.resize(2);
  r.provenance[0].page = 1;
  r.provenance[1].page = 2;
  const std::vector<kernel::CandidateId> ids{kernel::CandidateId("cand-1")};
  const std::vector<command::Interpreted> got = interpreted(std::span(&r, 1), ids, {});
  ASSERT_EQ(got.size(), 1u);
  EXPECT_EQ(got[0].candidate, ids[0]);
  EXPECT_EQ(got[0].title, "Halworth");
  EXPECT_EQ(got[0].content, "Halworth sells bread.");
  EXPECT_EQ(got[0].attributes,
            (std::vector<command::Extracted>{
                {"price", "£12", "/d/shops.md#Prices:3", r.provenance[0], true},
                {"opens", "9am", "/d/shops.md#Prices:4-6", r.provenance[1], false}}));
}

// Follows the files from the scan to the candidates: related_files decides which files count at
// all, then interpreted hands them out by title. Marchbank.bin passes the first step, being
// neither text nor a document, but no candidate has that title, so it must turn up in no media
// list.
TEST(Interpreted, RelatedFilesGoToTheCandidatesTheirNamesBelongTo) {
  TempFolder tmp;
  const fs::path folder = tmp.path() / "Shops";
  fs::create_directories(folder / "Bexmoor");
  write_all(folder / "Halworth.png", "\x89PNG\r\n\x1a\n");
  write_all(folder / "Bexmoor" / "front.mp3", "ID3");
  write_all(folder / "Halworth notes.txt", "Halworth");
  write_all(folder / "Halworth.pdf", "%PDF-1.4");
  write_all(folder / "Marchbank.bin", "?");
  const std::vector<RelatedFile> related = related_files(folder);
  std::vector<std::string> relative;
  for (const RelatedFile& f : related) relative.push_back(f.relative.string());
  EXPECT_EQ(relative,
            (std::vector<std::string>{"Bexmoor/front.mp3", "Halworth.png", "Marchbank.bin"}))
      << "text and documents are never related files";

  // Two candidates share a title: the file whose owner it is goes to both.
  std::vector<importing::Sourced> records{named("Bexmoor"), named("Halworth"), named("Bexmoor")};
  // This picture belongs to the record itself, so it reaches the media without any matching by
  // name.
  records[1].attached = {{"/p/inline.png", MediaKind::Image}};
  const std::vector<kernel::CandidateId> ids{
      kernel::CandidateId("cand-1"), kernel::CandidateId("cand-2"), kernel::CandidateId("cand-3")};
  const std::vector<command::Interpreted> got = interpreted(records, ids, related);
  ASSERT_EQ(got.size(), 3u);
  const std::vector<command::Attached> bexmoor{
      {(folder / "Bexmoor" / "front.mp3").string(), MediaKind::Audio}};
  // The title is found in the folder part of "Bexmoor/front.mp3", as the file's own name says
  // nothing about Bexmoor.
  EXPECT_EQ(got[0].media, bexmoor);
  EXPECT_EQ(got[2].media, bexmoor);
  EXPECT_EQ(got[1].media,
            (std::vector<command::Attached>{{(folder / "Halworth.png").string(), MediaKind::Image},
                                            {"/p/inline.png", MediaKind::Image}}))
      << "related files first, then the document's own pictures";
}

TEST(RelatedFiles, NoneWithoutAFolderOrWhenItCannotBeScanned) {
  TempFolder tmp;
  write_all(tmp.path() / "brief.md", "# Brief");
  write_all(tmp.path() / "notes.txt", "Halworth");
  EXPECT_TRUE(related_files(tmp.path()).empty()) << "only text and documents";
  // A folder that does not exist makes the scan fail, which gives the same empty list as a folder
  // with nothing related in it.
  EXPECT_TRUE(related_files(tmp.path() / "gone").empty());
  // With no folder named, the function returns before it scans.
  EXPECT_TRUE(related_files(std::nullopt).empty());
}

}  // namespace
}  // namespace parimonde::desktop::proposing
