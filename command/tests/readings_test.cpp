// Reading and placement commands on the road: content following the join, the inverses
// that put a reading or a holder set back, and candidates read out of a document.
#include <gtest/gtest.h>

#include "command/placement.hpp"
#include "command/tests/reading_fixture.hpp"
#include "store/attributes.hpp"
#include "store/media.hpp"

namespace parimonde::command {
namespace {

using kernel::CandidateId;
using testing::block;
using testing::LogRow;
using testing::reader;
using testing::user;

class ReadingCommands : public testing::Readings {
 protected:
  // "r.md": b1 held by A and B, b2 by A, b3 by nobody; every content following its join.
  void read_document() {
    commit_ok(RecordReading{"r.md",
                            {block("b1", 0, "one"), block("b2", 1, "two"), block("b3", 2, "three")},
                            {{"b1", {reader("A"), user("B")}}, {"b2", {reader("A")}}}});
  }
};

TEST_F(ReadingCommands, ContentFollowsTheJoinUnlessAPersonWroteIt) {
  read_document();
  // Blank content takes the join; so both first readers follow it.
  EXPECT_EQ(content("A"), "one\n\ntwo");
  EXPECT_EQ(content("B"), "one");
  set_content("B", "my own words");
  set_content("C", " \n\t");
  commit_ok(PlaceBlocks{{{"b1", {reader("A"), user("B"), user("C")}}, {"b2", {}}}});
  EXPECT_EQ(content("A"), "one");
  EXPECT_EQ(content("B"), "my own words");
  EXPECT_EQ(content("C"), "one");
  EXPECT_EQ(document("r.md"), "b1:one[A/R,B/U,C/U,] b2:two[] b3:three[] ");

  // A new join equal to the content writes nothing, not even the time of change.
  set_content("A", "one", 5);
  commit_ok(PlaceBlocks{{{"b3", {user("B")}}}});
  EXPECT_EQ(updated_at("A"), 5);
  commit_ok(PlaceBlocks{{{"b1", {reader("A"), user("C")}}}});
  EXPECT_EQ(updated_at("A"), 5);
  EXPECT_EQ(content("B"), "my own words");
}

TEST_F(ReadingCommands, ARecordedReadingIsUndoneToWhatStoodBefore) {
  EXPECT_EQ(refusal(RecordReading{"r.md", {}, {{"b1", {reader("A")}}}}),
            "there was nothing in that document to record");
  read_document();
  EXPECT_EQ(log().back().inverse, R"({"op":"forget_reading","document":"r.md"})");

  const std::string before = document("r.md");
  commit_ok(RecordReading{
      "r.md", {block("b1", 0, "uno"), block("b9", 1, "nine")}, {{"b9", {reader("C")}}}});
  EXPECT_EQ(document("r.md"), "b1:uno[A/R,B/U,] b9:nine[C/R,] ");
  auto inverse = Command::from_json(*log().back().inverse);
  ASSERT_TRUE(inverse);
  const auto* earlier = inverse->get<RecordReading>();
  ASSERT_TRUE(earlier);
  EXPECT_EQ(earlier->blocks.size(), 3u);
  EXPECT_EQ(earlier->placements[0], (BlockPlacement{"b1", {reader("A"), user("B")}}));
  EXPECT_EQ(earlier->placements[2], (BlockPlacement{"b3", {}}));

  undo_ok();
  EXPECT_EQ(document("r.md"), before);
  EXPECT_EQ(content("A"), "one\n\ntwo");
  // C lost b9 only because the earlier reading lacks it, and no placement touches C.
  EXPECT_EQ(content("C"), "nine");

  // Forgetting deletes the blocks and the content that followed them; its undo reads them in.
  commit_ok(ForgetReading{"r.md"});
  EXPECT_EQ(document("r.md"), "");
  EXPECT_EQ(content("A"), "");
  undo_ok();
  EXPECT_EQ(document("r.md"), before);
  EXPECT_EQ(content("A"), "one\n\ntwo");

  // A document never read: logged, and undone by forgetting it again.
  commit_ok(ForgetReading{"none.md"});
  EXPECT_EQ(log().back(), (LogRow{R"({"op":"forget_reading","document":"none.md"})",
                                  R"({"op":"forget_reading","document":"none.md"})", "applied"}));
}

TEST_F(ReadingCommands, PlacementsAreCheckedAndUndoneBlockByBlock) {
  read_document();
  EXPECT_EQ(refusal(PlaceBlocks{}), "nothing was moved");
  EXPECT_EQ(refusal(PlaceBlocks{{{"b1", {reader("A")}}, {"b2", {user("X")}}}}),
            "candidate X not found");

  const std::string before = document("r.md");
  commit_ok(PlaceBlocks{{{"b1", {user("C")}}, {"nowhere", {user("A")}}, {"b1", {user("B")}}}});
  // The later placement of a block stands; the inverse records each from before.
  EXPECT_EQ(document("r.md"), "b1:one[B/U,] b2:two[A/R,] b3:three[] ");
  EXPECT_EQ(log().back().inverse,
            R"({"op":"place_blocks","placements":[{"block":"b1","held_by":[{"candidate":"A",)"
            R"("placed_by":"READER"},{"candidate":"B","placed_by":"USER"}]},{"block":"nowhere",)"
            R"("held_by":[]},{"block":"b1","held_by":[{"candidate":"A","placed_by":"READER"},)"
            R"({"candidate":"B","placed_by":"USER"}]}]})");
  undo_ok();
  EXPECT_EQ(document("r.md"), before);
}

TEST_F(ReadingCommands, NothingReachesIntoAnotherDecision) {
  read_document();
  commit_ok(RecordReading{"x.md", {block("bx", 0, "theirs")}, {{"bx", {reader("X")}}}}, "d2");
  // A block of d2 is neither re-read, nor placed, nor recorded with its holders.
  commit_ok(RecordReading{
      "r.md", {block("b1", 0, "one"), block("bx", 1, "ours")}, {{"bx", {reader("A")}}}});
  commit_ok(PlaceBlocks{{{"bx", {user("A")}}}});
  EXPECT_EQ(document("x.md", "d2"), "bx:theirs[X/R,] ");
  EXPECT_EQ(content("X"), "theirs");
  EXPECT_EQ(log().back().inverse,
            R"({"op":"place_blocks","placements":[{"block":"bx","held_by":[]}]})");
  // Nor does a reading place a candidate of d2 on a block of d1.
  commit_ok(PlaceBlocks{{{"b1", {user("A")}}}});
  commit_ok(RecordReading{"r.md", {block("b1", 0, "one")}, {{"b1", {reader("X"), user("B")}}}});
  EXPECT_EQ(document("r.md"), "b1:one[B/U,] ");
}

TEST_F(ReadingCommands, InterpretedCandidatesComeWithTheirFilesAndValues) {
  using store::model::MediaKind;
  Interpreted first{CandidateId("N1"), " Oak ", "", {}, {}};
  first.media = {{"/d.pdf", MediaKind::Document},
                 {"/v1.mp4", MediaKind::Video},
                 {"/p.jpg", MediaKind::Image},
                 {"/v2.mp4", MediaKind::Video}};
  first.attributes = {{"price", "€ 12", "p. 2", std::nullopt, false},
                      {"size", "3", "p. 3", std::nullopt, true}};
  Interpreted blank_title{CandidateId("N2"), " \t\u3000", "x", {}, {}};
  EXPECT_EQ(refusal(AddInterpreted{}), "that document produced no candidates");
  EXPECT_EQ(refusal(AddInterpreted{{first, blank_title}}), "a candidate needs a title");
  EXPECT_EQ(count("SELECT COUNT(*) FROM candidates WHERE id = 'N1'"), 0);

  commit_ok(AddInterpreted{{first, Interpreted{CandidateId("N2"), "Elm", "", {}, {}}}});
  EXPECT_EQ(log().back().inverse, R"({"op":"remove_candidates","candidates":["N1","N2"]})");
  EXPECT_EQ(content("N1"), "");
  auto media = store::Media(store()).media_of("N1");
  ASSERT_TRUE(media) << media.error().message();
  std::vector<std::string> rows;
  for (const auto& m : *media)
    rows.push_back(m.id.text() + " " + m.path + " " + std::string(store::model::token(m.role)));
  EXPECT_EQ(rows,
            (std::vector<std::string>{"media-N1-0 /p.jpg PRIMARY", "media-N1-1 /v1.mp4 DETAIL",
                                      "media-N1-2 /v2.mp4 DETAIL", "media-N1-3 /d.pdf DETAIL"}));
  EXPECT_EQ(count("SELECT position FROM media_items WHERE id = 'media-N1-3'"), 3);

  auto price = store::Attributes(store()).attribute("N1", "price");
  auto size = store::Attributes(store()).attribute("N1", "size");
  ASSERT_TRUE(price && *price && size && *size);
  EXPECT_EQ((*price)->review_state, store::model::ReviewState::Confirmed);
  EXPECT_EQ((*price)->source, store::model::ValueSource::Extracted);
  EXPECT_EQ((*price)->value, store::model::AttrValue::from_text("€ 12"));
  EXPECT_EQ((*price)->source_ref, "p. 2");
  EXPECT_EQ((*size)->review_state, store::model::ReviewState::Unreviewed);
  EXPECT_EQ((*size)->confidence, std::nullopt);

  // A used id fails at the insert, and nothing of the command stays.
  EXPECT_TRUE(refusal(AddInterpreted{{Interpreted{CandidateId("N3"), "Ash", "", {}, {}},
                                      Interpreted{CandidateId("A"), "Again", "", {}, {}}}})
                  .starts_with("database error: "));
  EXPECT_EQ(count("SELECT COUNT(*) FROM candidates WHERE id = 'N3'"), 0);
}

}  // namespace
}  // namespace parimonde::command
