/*
 * Files the blocks of a document under a decision with record_blocks, gives them holders with
 * set_block_owners, and reads both back by candidate, by document and by block. A block's id
 * decides what happens on a new reading: a known id keeps its holders and takes the new content,
 * while an id missing from the new reading is removed along with its holdings. Fixture helpers
 * wrap the store calls and report their errors, and raw SQL checks the document_blocks and
 * block_owners tables where the interface would not show the difference.
 */
#include <string>
#include <tuple>
#include <utility>
#include <vector>

#include <gtest/gtest.h>

#include "store/blocks.hpp"
#include "store/candidates.hpp"
#include "store/store.hpp"
#include "store/tests/workspace.hpp"

namespace parimonde::store {
namespace {

using kernel::CandidateId;
using model::PlacedBy;
using model::SourceBlock;

SourceBlock block(const std::string& id, std::uint64_t position, const std::string& text,
                  const std::string& document = "ignored.txt") {
  SourceBlock b;
  b.id = id;
  b.document = document;
  b.position = position;
  b.line_start = position * 10;
  b.line_end = position * 10 + 3;
  b.text = text;
  return b;
}

model::Provenance provenance(const std::string& quote) {
  model::Provenance p;
  p.document = "/docs/report.pdf";
  p.page = 4;
  p.rect = model::FocalRegion{0.1f, 0.2f, 0.5f, 0.25f};
  p.confidence = 0.875f;
  p.span = {"before ", quote, " after"};
  return p;
}

class Blocks : public testing::Workspace {
 protected:
  void SetUp() override {
    Workspace::SetUp();
    add_decision("dec-1");
    add_decision("dec-2");
    // All three candidates belong to dec-1; dec-2 has none and serves to show that one decision's
    // readings leave another's alone.
    for (const char* c : {"cand-a", "cand-b", "cand-c"}) add_candidate("dec-1", c);
  }

  void record(const std::string& document, const std::vector<SourceBlock>& blocks,
              const std::string& decision = "dec-1") {
    // A fatal assertion in a helper leaves only the helper, so the calling test goes on after a
    // failed write, though it is marked as failed.
    auto ok = store::Blocks(store()).record_blocks(decision, document, blocks);
    ASSERT_TRUE(ok) << ok.error().message();
  }

  void own(const std::string& block, const std::vector<BlockOwner>& owners) {
    auto ok = store::Blocks(store()).set_block_owners(block, owners);
    ASSERT_TRUE(ok) << ok.error().message();
  }

  std::vector<BlockOwner> owners(const std::string& block) {
    auto read = store::Blocks(store()).block_owners(block);
    EXPECT_TRUE(read) << read.error().message();
    // A failed read is reported above and then yields an empty list, so that the error result is
    // not dereferenced.
    return read ? *read : std::vector<BlockOwner>{};
  }

  std::vector<std::string> documents(const std::string& decision = "dec-1") {
    auto read = store::Blocks(store()).documents_read(decision);
    EXPECT_TRUE(read) << read.error().message();
    return read ? *read : std::vector<std::string>{};
  }

  // (block id, position, holders) of one document, in the order the store gives them.
  using Row = std::tuple<std::string, std::uint64_t, std::vector<CandidateId>>;
  // Rows leave out the text, the lines and how each holder was placed; tests that care about those
  // use blocks_of or owners.
  std::vector<Row> document_rows(const std::string& document,
                                 const std::string& decision = "dec-1") {
    auto read = store::Blocks(store()).blocks_of_document(decision, document);
    EXPECT_TRUE(read) << read.error().message();
    std::vector<Row> rows;
    if (read)
      for (const auto& [b, holders] : *read) rows.emplace_back(b.id, b.position, holders);
    return rows;
  }
};

const BlockOwner kReaderA{CandidateId("cand-a"), PlacedBy::Reader};
const BlockOwner kUserB{CandidateId("cand-b"), PlacedBy::User};

TEST_F(Blocks, AReadingAgainKeepsTheHoldingsOfBlocksItStillHas) {
  // Three blocks cover the ways a holding can go: A will vanish from the next reading, B has two
  // holders placed differently, and C has one placed by the user.
  record("notes.md", {block("A", 0, "alpha"), block("B", 1, "beta"), block("C", 2, "gamma")});
  own("A", {kReaderA});
  own("B", {kReaderA, kUserB});
  own("C", {kUserB});
  // Zeroed times mark the first reading; the count of zeros further down must be 0, which shows
  // that kept blocks are stamped again and not just left in place.
  run("UPDATE document_blocks SET read_at = 0");

  record("notes.md",
         {block("B", 5, "beta again"), block("C", 6, "gamma again"), block("D", 7, "delta")});

  EXPECT_EQ(count("SELECT COUNT(*) FROM document_blocks WHERE id = 'A'"), 0);
  EXPECT_EQ(count("SELECT COUNT(*) FROM block_owners WHERE block_id = 'A'"), 0);
  EXPECT_EQ(owners("B"), (std::vector<BlockOwner>{kReaderA, kUserB}));
  EXPECT_EQ(owners("C"), (std::vector<BlockOwner>{kUserB}));
  EXPECT_TRUE(owners("D").empty());
  EXPECT_EQ(count("SELECT COUNT(*) FROM document_blocks WHERE read_at = 0"), 0);

  // Seen from the holder, B and C carry the content of the second reading although nobody assigned
  // them again.
  auto held = store::Blocks(store()).blocks_of("cand-b");
  ASSERT_TRUE(held) << held.error().message();
  ASSERT_EQ(held->size(), 2u);
  const SourceBlock& b = (*held)[0].block;
  EXPECT_EQ(b.id, "B");
  EXPECT_EQ(b.text, "beta again");
  EXPECT_EQ(b.position, 5u);
  EXPECT_EQ(b.line_start, 50u);
  EXPECT_EQ(b.line_end, 53u);
  // Filed under the document argument, never under the block's own document member.
  EXPECT_EQ(b.document, "notes.md");
  EXPECT_EQ((*held)[0].placed_by, PlacedBy::User);
  EXPECT_EQ((*held)[1].block.id, "C");
}

TEST_F(Blocks, AStoredBlockKeepsTheDecisionAndDocumentItWasFiledUnder) {
  record("first.md", {block("X", 0, "one")});
  // The id is already filed in this decision, so the second reading updates the row to position 3
  // but does not move it: X stays under first.md and second.md ends up with no blocks.
  record("second.md", {block("X", 3, "moved")});
  EXPECT_EQ(document_rows("first.md"), (std::vector<Row>{{"X", 3, {}}}));
  EXPECT_TRUE(document_rows("second.md").empty());

  // The later of two blocks under one id wins.
  record("third.md", {block("Y", 0, "early"), block("Y", 9, "late")});
  EXPECT_EQ(document_rows("third.md"), (std::vector<Row>{{"Y", 9, {}}}));
}

TEST_F(Blocks, AReadingNeverReachesABlockOfAnotherDecision) {
  record("first.md", {block("X", 0, "theirs")}, "dec-2");
  // The same id belongs to dec-2, so this call succeeds and yet stores nothing: X keeps position 0
  // there, and dec-1 gets no row for it.
  record("first.md", {block("X", 5, "ours")});
  EXPECT_TRUE(document_rows("first.md").empty());
  EXPECT_EQ(document_rows("first.md", "dec-2"), (std::vector<Row>{{"X", 0, {}}}));

  // An id that was never recorded is a success holding nullopt, not an error.
  for (const auto& [id, expected] : std::vector<std::pair<std::string, std::optional<std::string>>>{
           {"X", "dec-2"}, {"unknown", std::nullopt}}) {
    auto decision = store::Blocks(store()).block_decision(id);
    ASSERT_TRUE(decision) << decision.error().message();
    EXPECT_EQ(*decision, expected) << id;
  }
}

TEST_F(Blocks, DocumentsAreReplacedAndForgottenOneAtATime) {
  record("b.md", {block("b1", 0, "x")});
  record("a.md", {block("a1", 0, "x"), block("a2", 1, "y")});
  record("a.md", {block("other-a1", 0, "x")}, "dec-2");
  own("a1", {kReaderA});
  EXPECT_EQ(documents(), (std::vector<std::string>{"a.md", "b.md"}));
  EXPECT_EQ(document_rows("a.md"),
            (std::vector<Row>{{"a1", 0, {CandidateId("cand-a")}}, {"a2", 1, {}}}));
  EXPECT_EQ(document_rows("a.md", "dec-2"), (std::vector<Row>{{"other-a1", 0, {}}}));

  // An empty reading removes the blocks the document had in this decision, and the holding of a1
  // goes with them. The document then drops out of the list, while the a.md of dec-2 stays.
  record("a.md", {});
  EXPECT_EQ(documents(), (std::vector<std::string>{"b.md"}));
  EXPECT_EQ(count("SELECT COUNT(*) FROM block_owners"), 0);
  EXPECT_EQ(documents("dec-2"), (std::vector<std::string>{"a.md"}));

  ASSERT_TRUE(store::Blocks(store()).forget_blocks("dec-1", "b.md"));
  // Forgetting a document that was never read is a success.
  ASSERT_TRUE(store::Blocks(store()).forget_blocks("dec-1", "never-read.md"));
  EXPECT_TRUE(documents().empty());
  EXPECT_EQ(documents("dec-2"), (std::vector<std::string>{"a.md"}));
}

TEST_F(Blocks, ACandidatesBlocksComeByDocumentBytesThenPosition) {
  record("notes/x.md", {block("l0", 0, "."), block("l1", 1, "."), block("l2", 2, ".")});
  record("Notes/y.md", {block("u5", 5, ".")});
  // Holdings are given out of order, and l1 is left out. The document counts before the position,
  // and N (0x4E) sorts before n (0x6E), so u5 at position 5 still comes ahead of l0 at position 0.
  for (const char* id : {"l2", "u5", "l0"}) own(id, {kReaderA});
  auto held = store::Blocks(store()).blocks_of("cand-a");
  ASSERT_TRUE(held) << held.error().message();
  std::vector<std::string> ids;
  for (const auto& h : *held) ids.push_back(h.block.id);
  EXPECT_EQ(ids, (std::vector<std::string>{"u5", "l0", "l2"}));
}

TEST_F(Blocks, DocumentBlocksComeByPositionWithTheirHoldersById) {
  record("doc.md", {block("p2", 2, "."), block("p0", 0, "."), block("p1", 1, ".")});
  // The holders are given as cand-c, cand-a and come back sorted by id, cand-a first. The unheld
  // p1 is still listed, with no holders.
  own("p0", {{CandidateId("cand-c"), PlacedBy::User}, kReaderA});
  own("p2", {kUserB});
  EXPECT_EQ(document_rows("doc.md"),
            (std::vector<Row>{{"p0", 0, {CandidateId("cand-a"), CandidateId("cand-c")}},
                              {"p1", 1, {}},
                              {"p2", 2, {CandidateId("cand-b")}}}));
}

TEST_F(Blocks, HoldersThatAreGoneAreSkipped) {
  record("doc.md", {block("b", 0, ".")});
  ASSERT_TRUE(store::Candidates(store()).remove_candidate("cand-c"));
  // One holder was removed and one never existed. Both are dropped without an error and cand-a is
  // kept, so a list that is partly out of date still takes effect.
  own("b", {kReaderA,
            {CandidateId("cand-c"), PlacedBy::Reader},
            {CandidateId("cand-never"), PlacedBy::User}});
  EXPECT_EQ(owners("b"), (std::vector<BlockOwner>{kReaderA}));

  // An unknown block is likewise a success that writes no row, and its holders read as an empty
  // list.
  own("no-such-block", {kReaderA});
  EXPECT_EQ(count("SELECT COUNT(*) FROM block_owners WHERE block_id = 'no-such-block'"), 0);
  EXPECT_TRUE(owners("no-such-block").empty());
}

TEST_F(Blocks, SettingHoldersReplacesThemAndTheFirstPlacementOfACandidateStands) {
  record("doc.md", {block("b", 0, ".")});
  own("b", {kReaderA, kUserB});
  // The new list replaces cand-a and cand-b. Of the two entries for cand-c the first, Reader, is
  // kept, the reverse of record_blocks, where the later of two blocks under one id wins.
  own("b", {{CandidateId("cand-c"), PlacedBy::Reader}, {CandidateId("cand-c"), PlacedBy::User}});
  EXPECT_EQ(owners("b"), (std::vector<BlockOwner>{{CandidateId("cand-c"), PlacedBy::Reader}}));
  own("b", {});
  EXPECT_TRUE(owners("b").empty());
}

TEST_F(Blocks, ProvenanceIsStoredAsJsonAndReadBack) {
  SourceBlock with = block("with", 0, "quoted words");
  with.provenance = provenance("quoted words");
  record("/docs/report.pdf", {with, block("without", 1, "plain")});
  own("with", {kReaderA});
  own("without", {kReaderA});

  EXPECT_EQ(count("SELECT COUNT(*) FROM document_blocks WHERE id = 'without' AND "
                  "provenance_json IS NULL"),
            1);
  // The column must equal the text of json_text exactly, so a change in how that function writes
  // JSON shows up here as well.
  EXPECT_EQ(testing::text_of(conn(),
                             "SELECT provenance_json FROM document_blocks WHERE id = "
                             "'with'"),
            model::json_text(*with.provenance));
  auto held = store::Blocks(store()).blocks_of("cand-a");
  ASSERT_TRUE(held) << held.error().message();
  ASSERT_EQ(held->size(), 2u);
  // The block was built with the default document name and comes back under the name it was filed
  // with, so the expected copy is adjusted before the whole blocks are compared.
  with.document = "/docs/report.pdf";
  EXPECT_EQ((*held)[0].block, with);
  EXPECT_FALSE((*held)[1].block.provenance);
}

TEST_F(Blocks, UnreadableStoredTextFailsTheWholeRead) {
  record("doc.md", {block("good", 0, "."), block("bad", 1, ".")});
  own("good", {kReaderA});
  own("bad", {kReaderA});

  struct Case {
    const char* what;
    const char* sql;
    // True where the fault lies in the holders themselves. A broken provenance leaves block_owners
    // readable, while both reads that return blocks fail in every case.
    bool holders_unreadable;
  };
  const Case cases[] = {
      {"provenance without quote",
       R"(UPDATE document_blocks SET provenance_json = '{"document":"d"}' WHERE id = 'bad')",
       false},
      {"provenance that is not JSON",
       "UPDATE document_blocks SET provenance_json = 'nope' WHERE id = 'bad'", false},
      {"lower-case placed_by", "UPDATE block_owners SET placed_by = 'user' WHERE block_id = 'bad'",
       true},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    // The savepoint confines each fault to its round. ROLLBACK TO undoes the change but keeps the
    // savepoint open, so RELEASE is needed to end it before the next round opens one by the same
    // name.
    run("SAVEPOINT broken");
    run(c.sql);
    // The candidate also holds the intact block, yet no partial list is returned: one unreadable
    // row makes the whole read Corrupt.
    auto held = store::Blocks(store()).blocks_of("cand-a");
    ASSERT_FALSE(held);
    EXPECT_EQ(held.error().kind(), StoreError::Kind::Corrupt);
    auto listed = store::Blocks(store()).blocks_of_document("dec-1", "doc.md");
    ASSERT_FALSE(listed);
    EXPECT_EQ(listed.error().kind(), StoreError::Kind::Corrupt);
    auto holders = store::Blocks(store()).block_owners("bad");
    EXPECT_EQ(holders.has_value(), !c.holders_unreadable);
    if (!holders) {
      EXPECT_EQ(holders.error().kind(), StoreError::Kind::Corrupt);
    }
    run("ROLLBACK TO broken");
    run("RELEASE broken");
  }
}

}  // namespace
}  // namespace parimonde::store
