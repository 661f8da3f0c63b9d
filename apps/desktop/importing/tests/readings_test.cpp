/*
 * Checks how sources become reader readings and how file hashes are cached. CandidateSource values
 * go through imported_readings, which splits each text into blocks and places every block on the
 * candidate; a source that came with an opened reading takes its provenance from that reading
 * instead. The ContentHash tests open a new store for each test and call content_hash against it,
 * then look into store::Caches directly to see what was remembered under the file's fingerprint.
 */
#include <gtest/gtest.h>

#include "apps/desktop/importing/content_hash.hpp"
#include "apps/desktop/importing/readings.hpp"
#include "ingest/scanning/digest.hpp"
#include "ingest/tests/scratch_folder.hpp"
#include "store/caches.hpp"
#include "support/sha256.hpp"

namespace parimonde::desktop::importing {
namespace {

using ingest::testing::ScratchFolder;
using store::model::PlacedBy;

const kernel::CandidateId kCandidate("cand-1");

TEST(ImportedReadings, OnePerSourceWithBlocksAllPlacedOnTheCandidate) {
  ingest::Opened scan{"Recognised words here", {}, {}, {}, {}};
  // The region runs from offset 0 to 21, the full length of "Recognised words here", so the single
  // block is covered by it and takes its 0.75 confidence.
  scan.regions = {{0.75f, 0, 21, 1, std::array<float, 4>{0, 0, 5, 5}, std::nullopt}};
  const std::vector<CandidateSource> sources{
      {"/f/a.txt", "Intro.\n\nRepeat.\n\nRepeat.", std::nullopt},
      {"/f/empty.txt", "  \n\n ", std::nullopt},
      {"/f/scan.png", "Recognised words here", scan},
      {"/f/b.md", "# Title\nBody", std::nullopt},
  };
  const auto readings = imported_readings(sources, kCandidate, "dec-1", std::nullopt);
  // Four sources go in and three readings come out: the file of white space yields no blocks and
  // is left out, while the others keep their order.
  ASSERT_EQ(readings.size(), 3u);
  EXPECT_EQ(readings[0].document, "/f/a.txt");
  EXPECT_EQ(readings[1].document, "/f/scan.png");
  EXPECT_EQ(readings[2].document, "/f/b.md");

  for (const auto& r : readings) {
    ASSERT_EQ(r.placements.size(), r.blocks.size());
    for (std::size_t i = 0; i < r.blocks.size(); ++i) {
      EXPECT_EQ(r.placements[i].block, r.blocks[i].id);
      EXPECT_EQ(r.placements[i].held_by,
                (std::vector<command::Holder>{{kCandidate, PlacedBy::Reader}}));
      EXPECT_EQ(r.blocks[i].position, i);
    }
  }

  const auto& text = readings[0].blocks;
  ASSERT_EQ(text.size(), 3u);
  EXPECT_TRUE(text[0].id.starts_with("import:"));
  // An id is "import:", 64 characters, then a colon and a counter digit: 7 + 64 + 2 = 73.
  EXPECT_EQ(text[0].id.size(), std::string("import:").size() + 64 + 2);
  EXPECT_TRUE(text[1].id.ends_with(":0"));
  // The two "Repeat." blocks share everything up to the counter, which is 0 for the first and 1
  // for the second. Without it their ids would collide.
  EXPECT_EQ(text[2].id, text[1].id.substr(0, text[1].id.size() - 1) + "1");
  ASSERT_TRUE(text[1].provenance);
  EXPECT_EQ(text[1].provenance->document, "/f/a.txt");
  EXPECT_EQ(text[1].provenance->span, (store::model::TextSpan{"", "Repeat.", ""}));
  EXPECT_FALSE(text[1].provenance->page || text[1].provenance->confidence);

  // The recognised picture's blocks carry the reader's provenance and identifiers.
  const auto& seen = readings[1].blocks.at(0);
  EXPECT_FALSE(seen.id.starts_with("import:"));
  EXPECT_EQ(seen.provenance->picture, "/f/scan.png");
  EXPECT_EQ(seen.provenance->confidence, 0.75f);

  // Another path or decision gives other identifiers for the same text.
  const std::vector<CandidateSource> moved{{"/g/a.txt", sources[0].text, std::nullopt}};
  EXPECT_NE(imported_readings(moved, kCandidate, "dec-1", std::nullopt)[0].blocks[0].id,
            text[0].id);
  EXPECT_NE(imported_readings(std::span(sources).first(1), kCandidate, "dec-2", std::nullopt)[0]
                .blocks[0]
                .id,
            text[0].id);
}

TEST(RecognisedReading, NoneWithoutBlocks) {
  EXPECT_FALSE(recognised_reading("/p.png", {}, kCandidate, "dec", std::nullopt));
}

class ContentHash : public ::testing::Test {
 protected:
  void SetUp() override {
    auto opened = store::Store::open((dir_ / "workspace.parim").string());
    ASSERT_TRUE(opened);
    store_.emplace(std::move(*opened));
  }
  // Declared before store_, so the store is destroyed before the folder that holds its file.
  ScratchFolder dir_;
  std::optional<store::Store> store_;
};

TEST_F(ContentHash, HashesOnceAndAnswersFromTheCache) {
  const auto file = dir_.write("a.bin", "some content");
  const auto hash = content_hash(*store_, file);
  ASSERT_TRUE(hash);
  EXPECT_EQ(*hash,
            support::sha256_hex({reinterpret_cast<const unsigned char*>("some content"), 12}));
  const auto fingerprint = ingest::fingerprint(file);
  ASSERT_TRUE(fingerprint);
  EXPECT_EQ(*store::Caches(*store_).content_hash(*fingerprint), hash);
  // A second call on the unchanged file reads the cache, not the file.
  ASSERT_TRUE(store::Caches(*store_).remember_content_hash(*fingerprint, "cached"));
  // No real hash could be "cached", so getting it back shows which source answered.
  EXPECT_EQ(content_hash(*store_, file), "cached");
}

TEST_F(ContentHash, NothingForWhatCannotBeRead) {
  for (const auto& path : {dir_.path(), dir_ / "missing"}) {
    EXPECT_FALSE(content_hash(*store_, path)) << path;
  }
}

}  // namespace
}  // namespace parimonde::desktop::importing
