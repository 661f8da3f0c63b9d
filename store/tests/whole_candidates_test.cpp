#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "store/attributes.hpp"
#include "store/candidates.hpp"
#include "store/store.hpp"
#include "store/tests/workspace.hpp"

namespace parimonde::store {
namespace {

using kernel::CandidateId;

class WholeCandidates : public testing::Workspace {
 protected:
  void SetUp() override {
    Workspace::SetUp();
    add_decision("dec-1");
  }
};

TEST_F(WholeCandidates, AFreshCandidateReadsBackWithItsDefaults) {
  NewCandidate n;
  n.title = "Cabin";
  n.subtitle = "by the lake";
  n.notes = "needs a look";
  n.content = "text";
  n.tags = {"zinc", "brick", "moss"};
  n.variant_group = "cabins";
  ASSERT_TRUE(store::Candidates(store()).add_candidate("dec-1", "cand-1", n));

  auto c = store::Candidates(store()).get_candidate("cand-1");
  ASSERT_TRUE(c) << c.error().message();
  EXPECT_EQ(c->id, CandidateId("cand-1"));
  EXPECT_EQ(c->title, "Cabin");
  EXPECT_EQ(c->subtitle, "by the lake");
  EXPECT_EQ(c->notes, "needs a look");
  EXPECT_EQ(c->content, "text");
  EXPECT_FALSE(c->archived);
  EXPECT_EQ(c->status, Status::Inbox);
  EXPECT_EQ(c->eligibility, Eligibility::Unknown);
  EXPECT_EQ(c->variant_group, "cabins");
  EXPECT_EQ(c->tags, (std::vector<std::string>{"brick", "moss", "zinc"}));
  EXPECT_TRUE(c->attributes.empty());
  EXPECT_TRUE(c->media.empty());
  EXPECT_TRUE(c->blocks.empty());
  EXPECT_GT(c->created_at, 0);
  EXPECT_EQ(c->created_at, c->updated_at);
}

TEST_F(WholeCandidates, PartsComeFromTheirTables) {
  add_candidate("dec-1", "cand-1");
  model::AttributeValue v;
  v.value = model::AttrValue::number(3);
  ASSERT_TRUE(store::Attributes(store()).set_attribute("cand-1", "rooms", v));
  run("INSERT INTO media_items (id, candidate_id, path, kind, role, position, created_at) "
      "VALUES ('m2', 'cand-1', '/b.png', 'IMAGE', 'DETAIL', 1, 1), "
      "('m1', 'cand-1', '/a.mp3', 'AUDIO', 'PRIMARY', 0, 1)");
  run("INSERT INTO document_blocks (id, decision_id, document, position, line_start, line_end, "
      "text, read_at) VALUES ('blk', 'dec-1', '/d.txt', 0, 1, 2, 'words', 1)");
  run("INSERT INTO block_owners (block_id, candidate_id, placed_by, placed_at) "
      "VALUES ('blk', 'cand-1', 'USER', 1)");
  run("UPDATE candidates SET status = 'CONSIDERING', eligibility = 'INELIGIBLE', archived = 1");

  auto c = store::Candidates(store()).get_candidate("cand-1");
  ASSERT_TRUE(c) << c.error().message();
  EXPECT_EQ(c->status, Status::Considering);
  EXPECT_EQ(c->eligibility, Eligibility::Ineligible);
  EXPECT_TRUE(c->archived);
  ASSERT_EQ(c->attributes.size(), 1u);
  EXPECT_EQ(c->attributes[0].first, "rooms");
  ASSERT_EQ(c->media.size(), 2u);
  EXPECT_EQ(c->media[0].path, "/a.mp3");
  EXPECT_EQ(c->media[1].role, model::MediaRole::Detail);
  ASSERT_EQ(c->blocks.size(), 1u);
  EXPECT_EQ(c->blocks[0].block.text, "words");
  EXPECT_EQ(c->blocks[0].placed_by, model::PlacedBy::User);
}

TEST_F(WholeCandidates, ListHoldsEveryCandidateInIdOrder) {
  EXPECT_TRUE(store::Candidates(store()).list_candidates("dec-1").value().empty());
  // Byte order: upper case first, a UTF-8 lead byte after every ASCII letter.
  for (const char* id : {"c", "\xc3\xa9", "a", "B", "b"}) add_candidate("dec-1", id);
  ASSERT_TRUE(store::Candidates(store()).set_archived("b", true));
  auto list = store::Candidates(store()).list_candidates("dec-1");
  ASSERT_TRUE(list) << list.error().message();
  std::vector<std::string> ids;
  for (const auto& c : *list) ids.push_back(c.id.text());
  EXPECT_EQ(ids, (std::vector<std::string>{"B", "a", "b", "c", "\xc3\xa9"}));
  EXPECT_TRUE((*list)[2].archived);
}

TEST_F(WholeCandidates, TheListReadsEachCandidateAsGetCandidateDoes) {
  add_decision("dec-2");
  for (const char* id : {"b", "a", "c"}) add_candidate("dec-1", id);
  add_candidate("dec-2", "z");
  model::AttributeValue v;
  v.value = model::AttrValue::number(3);
  for (const char* id : {"a", "c", "z"})
    for (const char* key : {"rooms", "floors"})
      ASSERT_TRUE(store::Attributes(store()).set_attribute(id, key, v));
  run("INSERT INTO candidate_tags (candidate_id, tag) VALUES ('c', 'sea'), ('c', 'old'), "
      "('z', 'sea'), ('b', 'new')");
  run("INSERT INTO media_items (id, candidate_id, path, kind, role, position, created_at) "
      "VALUES ('m2', 'a', '/b.png', 'IMAGE', 'DETAIL', 1, 1), "
      "('m1', 'a', '/a.mp3', 'AUDIO', 'PRIMARY', 0, 1), "
      "('m3', 'c', '/c.png', 'IMAGE', 'PRIMARY', 0, 1), "
      "('m4', 'z', '/z.png', 'IMAGE', 'PRIMARY', 0, 1)");
  run("INSERT INTO document_blocks (id, decision_id, document, position, line_start, line_end, "
      "text, read_at) VALUES ('b2', 'dec-1', '/d.txt', 1, 3, 3, 'two', 1), "
      "('b1', 'dec-1', '/d.txt', 0, 1, 1, 'one', 1), ('b0', 'dec-1', '/a.txt', 5, 1, 1, 'a', 1)");
  run("INSERT INTO block_owners (block_id, candidate_id, placed_by, placed_at) "
      "VALUES ('b2', 'b', 'USER', 1), ('b1', 'b', 'READER', 1), ('b0', 'b', 'READER', 1), "
      "('b1', 'c', 'READER', 1)");

  auto list = store::Candidates(store()).list_candidates("dec-1");
  ASSERT_TRUE(list) << list.error().message();
  std::vector<Candidate> one_by_one;
  for (const char* id : {"a", "b", "c"})
    one_by_one.push_back(store::Candidates(store()).get_candidate(id).value());
  EXPECT_EQ(*list, one_by_one);
  EXPECT_EQ((*list)[2].tags, (std::vector<std::string>{"old", "sea"}));
  ASSERT_EQ((*list)[1].blocks.size(), 3u);
  EXPECT_EQ((*list)[1].blocks[0].block.id, "b0");
}

TEST_F(WholeCandidates, AnUnknownIdIsNotFound) {
  auto c = store::Candidates(store()).get_candidate("cand-none");
  ASSERT_FALSE(c);
  EXPECT_EQ(c.error().kind(), StoreError::Kind::NotFound);
  EXPECT_EQ(c.error().message(), "candidate cand-none not found");
}

TEST_F(WholeCandidates, OneUnreadablePartFailsTheCandidateAndTheList) {
  const char* faults[] = {
      "UPDATE candidates SET status = 'ARCHIVED' WHERE id = 'bad'",
      "UPDATE candidates SET status = 'inbox' WHERE id = 'bad'",
      "UPDATE candidates SET eligibility = '' WHERE id = 'bad'",
      "UPDATE attribute_values SET source = 'user' WHERE candidate_id = 'bad'",
      "INSERT INTO media_items (id, candidate_id, path, kind, role, position, created_at) "
      "VALUES ('m', 'bad', '/p', 'PICTURE', 'PRIMARY', 0, 1)",
  };
  for (const char* fault : faults) {
    SCOPED_TRACE(fault);
    run("DELETE FROM candidates");
    add_candidate("dec-1", "bad");
    add_candidate("dec-1", "good");
    model::AttributeValue v;
    ASSERT_TRUE(store::Attributes(store()).set_attribute("bad", "k", v));
    run(fault);
    auto one = store::Candidates(store()).get_candidate("bad");
    ASSERT_FALSE(one);
    EXPECT_EQ(one.error().kind(), StoreError::Kind::Corrupt);
    auto list = store::Candidates(store()).list_candidates("dec-1");
    ASSERT_FALSE(list);
    EXPECT_EQ(list.error().kind(), StoreError::Kind::Corrupt);
    EXPECT_TRUE(store::Candidates(store()).get_candidate("good"));
  }
}

}  // namespace
}  // namespace parimonde::store
