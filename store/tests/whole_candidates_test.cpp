#include <algorithm>
#include <cstdint>
#include <optional>
#include <random>
#include <string>
#include <vector>

#include <fmt/format.h>
#include <gtest/gtest.h>

#include <limits>

#include <sqlite3.h>

#include "store/attributes.hpp"
#include "store/blocks.hpp"
#include "store/candidates.hpp"
#include "store/media.hpp"
#include "store/sqlite.hpp"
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

  // A file of many rows, afresh: dec-1's candidates "c-00000" ... in one transaction, in a
  // scattered order or backwards, and in the second half of the file two of dec-2's after
  // each, "c-00007-other-0" and "-1" after "c-00007", among them by id too; `each(n, id)`
  // and `other(n, b, id)` write their parts after their rows, and `then()` last, before
  // the commit.
  template <class Each, class Other, class Then>
  void write_many(int many, bool backwards, Each&& each, Other&& other, Then&& then) {
    run("DELETE FROM candidates");
    auto tx = sqlite::Transaction::begin(conn());
    ASSERT_TRUE(tx);
    for (int k = 0; k < many; ++k) {
      const int n = backwards ? many - 1 - k : (k * 7919) % many;
      const std::string id = fmt::format("c-{:05}", n);
      add_candidate("dec-1", id);
      each(n, id);
      for (int b = 0; k >= many / 2 && b < 2; ++b) {
        const std::string other_id = fmt::format("{}-other-{}", id, b);
        add_candidate("dec-2", other_id);
        other(n, b, other_id);
      }
    }
    then();
    ASSERT_TRUE(tx->commit());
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

// Many candidates in random order, every column and part set on some and left at its
// default on others, with ids sharing a long prefix: the listing holds each exactly as read
// alone, in byte order.
TEST_F(WholeCandidates, AListingOfManyHoldsEachAsReadAlone) {
  std::mt19937_64 rng(7);
  std::vector<std::string> ids;
  // Enough that the candidates are made on threads, a few hundred a share.
  for (int k = 0; k < 2600; ++k) ids.push_back(fmt::format("cand-0000{:x}-{}", rng() % 4096, k));
  for (std::size_t k = 0; k < ids.size(); ++k) {
    const std::string& id = ids[k];
    add_candidate("dec-1", id);
    if (k % 2)
      run("UPDATE candidates SET subtitle = ?2, notes = ?3, content = ?4, variant_group = ?5, "
          "status = 'CONSIDERING', eligibility = 'INELIGIBLE', archived = 1, updated_at = ?6 "
          "WHERE id = ?1",
          id, fmt::format("sub {}", k), fmt::format("notes \"{}\"\n", k), "text \xc3\xa9",
          fmt::format("group {}", k % 7), std::int64_t(k));
    if (k % 3 == 0)
      run("INSERT INTO candidate_tags (candidate_id, tag) VALUES (?1, 'sea'), (?1, 'old')", id);
    if (k % 5 == 0) {
      model::AttributeValue v;
      v.value = model::AttrValue::number(double(k));
      ASSERT_TRUE(store::Attributes(store()).set_attribute(id, "rooms", v));
      ASSERT_TRUE(store::Attributes(store()).set_attribute(id, "area", v));
    }
    if (k % 4 == 1)
      run("INSERT INTO media_items (id, candidate_id, path, kind, role, position, created_at) "
          "VALUES (?1 || '-m1', ?1, '/p/' || ?1, 'IMAGE', 'DETAIL', 1, 1), "
          "(?1 || '-m0', ?1, '/a/' || ?1, 'AUDIO', 'PRIMARY', 0, 1)",
          id);
    if (k % 6 == 2)
      run("INSERT INTO block_owners (block_id, candidate_id, placed_by, placed_at) "
          "VALUES ('blk', ?1, 'READER', 1)",
          id);
    if (k == 1)
      run("INSERT INTO document_blocks (id, decision_id, document, position, line_start, "
          "line_end, text, read_at) VALUES ('blk', 'dec-1', '/d.txt', 0, 1, 2, 'one\ntwo', 1)");
  }
  auto list = store::Candidates(store()).list_candidates("dec-1");
  ASSERT_TRUE(list) << list.error().message();
  std::sort(ids.begin(), ids.end());
  std::vector<Candidate> one_by_one;
  for (const std::string& id : ids)
    one_by_one.push_back(store::Candidates(store()).read_candidate(id).value());
  ASSERT_EQ(list->size(), one_by_one.size());
  for (std::size_t k = 0; k < ids.size(); ++k) EXPECT_EQ((*list)[k], one_by_one[k]) << ids[k];
  EXPECT_EQ(store::Candidates(store()).read_candidates("dec-1").value(), *list);
  // The ids are taken from the listing kept.
  std::vector<kernel::CandidateId> all, active;
  for (const Candidate& c : *list) {
    all.push_back(c.id);
    if (!c.archived) active.push_back(c.id);
  }
  EXPECT_EQ(*store::Candidates(store()).shared_candidate_ids("dec-1").value(), all);
  EXPECT_EQ(*store::Candidates(store()).shared_active_candidate_ids("dec-1").value(), active);
}

// Of two candidates whose tokens do not read, the listing fails as the first in id order,
// whichever row the file holds first.
// Among thousands, the candidates are made on threads in shares: the two then lie in
// shares far apart.
TEST_F(WholeCandidates, AListingFailsAsItsFirstUnreadableCandidateById) {
  struct Case {
    std::vector<std::string> ids;  // in the file's order
    std::string first_bad;         // by id
    std::string second_bad;
  };
  std::vector<std::string> many;
  for (int k = 0; k < 3000; ++k) many.push_back(fmt::format("c-{:05}", (k * 7919) % 3000));
  std::vector<std::string> many_reversed(many.rbegin(), many.rend());
  const std::vector<Case> cases = {{{"a", "z", "m"}, "a", "z"},
                                   {{"z", "a", "m"}, "a", "z"},
                                   {many, "c-00310", "c-02800"},
                                   {many_reversed, "c-00310", "c-02800"}};
  for (const Case& c : cases) {
    SCOPED_TRACE(c.ids.size() > 3 ? "many, " + c.ids.front() + " first" : c.ids.front() + " first");
    run("DELETE FROM candidates");
    for (const std::string& id : c.ids) add_candidate("dec-1", id);
    run("UPDATE candidates SET status = 'inbox' WHERE id = ?1", c.first_bad);
    run("UPDATE candidates SET eligibility = 'maybe' WHERE id = ?1", c.second_bad);
    const std::string alone =
        store::Candidates(store()).read_candidate(c.first_bad).error().message();
    auto list = store::Candidates(store()).read_candidates("dec-1");
    ASSERT_FALSE(list);
    EXPECT_EQ(list.error().message(), alone);
    EXPECT_NE(alone, store::Candidates(store()).read_candidate(c.second_bad).error().message());
  }
}

// A listing of a file of many candidate rows is stepped in stretches of rowids on
// connections beside the store's: it holds what reading each alone gives, dense stretches
// and stretches sparse among another decision's rows alike; it fails as its first
// unreadable candidate by id when the two lie in stretches far apart, whichever comes first
// in the file; and inside an open transaction it holds the transaction's own rows.
TEST_F(WholeCandidates, AListingOfAFileOfManyRowsIsWhatReadingEachAloneGives) {
  struct Case {
    const char* name;
    std::string first_bad;  // by id; none when every candidate reads
    std::string second_bad;
    bool backwards;  // the ids run backwards in the file
    bool in_transaction;
  };
  const std::vector<Case> cases = {
      {"every candidate reads", "", "", false, false},
      {"two far apart do not read", "c-00310", "c-09100", false, false},
      {"the first by id lies last in the file", "c-00002", "c-09990", true, false},
      {"a transaction is open", "", "", false, true},
  };
  add_decision("dec-2");
  constexpr int kMany = 10000;
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    ASSERT_NO_FATAL_FAILURE(write_many(
        kMany, c.backwards, [](int, const std::string&) {}, [](int, int, const std::string&) {},
        [&] {
          if (c.first_bad.empty()) return;
          run("UPDATE candidates SET status = 'inbox' WHERE id = ?1", c.first_bad);
          run("UPDATE candidates SET eligibility = 'maybe' WHERE id = ?1", c.second_bad);
        }));
    std::optional<sqlite::Transaction> open;
    if (c.in_transaction) {
      open.emplace(std::move(sqlite::Transaction::begin(conn()).value()));
      add_candidate("dec-1", "c-04999-new");
      run("UPDATE candidates SET title = 'changed' WHERE id = 'c-07000'");
    }
    auto list = store::Candidates(store()).read_candidates("dec-1");
    if (!c.first_bad.empty()) {
      ASSERT_FALSE(list);
      EXPECT_EQ(list.error().message(),
                store::Candidates(store()).read_candidate(c.first_bad).error().message());
      continue;
    }
    ASSERT_TRUE(list) << list.error().message();
    std::vector<std::string> ids;
    for (int k = 0; k < kMany; ++k) ids.push_back(fmt::format("c-{:05}", k));
    if (c.in_transaction) ids.push_back("c-04999-new");
    std::sort(ids.begin(), ids.end());
    ASSERT_EQ(list->size(), ids.size());
    for (std::size_t k = 0; k < ids.size(); ++k)
      ASSERT_EQ((*list)[k], store::Candidates(store()).read_candidate(ids[k]).value()) << ids[k];
  }
}

// Rowids lie anywhere among the 64-bit integers: a decision's rows at both ends of them, and
// its attributes' too, are each listed once, as reading each alone gives.
TEST_F(WholeCandidates, RowsAtBothEndsOfTheIntegersAreListedOnceEach) {
  const std::vector<std::int64_t> rowids = {std::numeric_limits<std::int64_t>::min(), -5, 0, 7,
                                            std::numeric_limits<std::int64_t>::max() - 1,
                                            std::numeric_limits<std::int64_t>::max()};
  model::AttributeValue v;
  v.value = model::AttrValue::number(2);
  std::vector<std::string> ids;
  for (std::size_t k = 0; k < rowids.size(); ++k) {
    ids.push_back(fmt::format("c-{}", k));
    add_candidate("dec-1", ids.back());
    run("UPDATE candidates SET rowid = ?1 WHERE id = ?2", rowids[k], ids.back());
    ASSERT_TRUE(store::Attributes(store()).set_attribute(ids.back(), "rooms", v));
    run("UPDATE attribute_values SET rowid = ?1 WHERE candidate_id = ?2", rowids[k], ids.back());
  }
  auto list = store::Candidates(store()).read_candidates("dec-1");
  ASSERT_TRUE(list) << list.error().message();
  ASSERT_EQ(list->size(), ids.size());
  for (std::size_t k = 0; k < ids.size(); ++k) {
    EXPECT_EQ((*list)[k], store::Candidates(store()).read_candidate(ids[k]).value()) << ids[k];
    EXPECT_EQ((*list)[k].attributes.size(), 1u) << ids[k];
  }
}

// The attributes of a listing of a file of many rows, read beside its rows: each candidate
// holds what reading it alone gives, keys written out of order, candidates without any and
// another decision's rows among them alike, whether the table is walked whole or, holding
// far more rows than the decision has candidates, each candidate's are looked up. A value
// that does not read fails the listing as the first by candidate and key, two of them far
// apart, whichever comes first in the file; a candidate's own columns that do not read
// come before any value.
TEST_F(WholeCandidates, AListingOfManyRowsHoldsTheAttributesEachReadsAlone) {
  struct Bad {
    std::string candidate;
    std::string key;  // none: the candidate's status
  };
  // Each bad value of a case fails in words of its own.
  const std::string bad_values[] = {R"({"type":"text"})", R"({"type":"text","value":5})",
                                    R"({"type":"Text","value":"a"})"};
  struct Case {
    const char* name;
    std::vector<Bad> bad;  // the first by candidate and key first
    int others_keys;       // each of the other decision's candidates holds this many
    bool backwards;        // the ids run backwards in the file
  };
  const std::vector<Case> cases = {
      {"every value reads", {}, 2, false},
      {"two far apart do not read",
       {{"c-00310", "alpha"}, {"c-00310", "zeta"}, {"c-09100", "alpha"}},
       2,
       false},
      {"the first by id lies last in the file",
       {{"c-00002", "zeta"}, {"c-09991", "alpha"}},
       2,
       true},
      {"a later candidate's status fails first", {{"c-09100", ""}, {"c-00311", "mid"}}, 2, false},
      {"the table holds far more rows than the decision", {}, 40, false},
      {"and a value does not read", {{"c-05003", "mid"}, {"c-08000", "alpha"}}, 40, false},
  };
  add_decision("dec-2");
  constexpr int kMany = 10000;
  const auto keys_of = [](int n) {
    // Written out of key order; a third of the candidates hold none.
    std::vector<std::string> keys;
    if (n % 3 == 0) return keys;
    keys = {"zeta", "alpha"};
    if (n % 2) keys.push_back("mid");
    return keys;
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    // The first of each two of the other decision's candidates holds its attributes.
    const auto each = [&](int n, const std::string& id) {
      for (const std::string& key : keys_of(n)) {
        model::AttributeValue v;
        v.value = n % 4 ? model::AttrValue::text(fmt::format("{} of {}", key, id))
                        : model::AttrValue::number(n);
        v.source = n % 5 ? model::ValueSource::Imported : model::ValueSource::User;
        if (n % 7 == 0) v.user_override = model::AttrValue::text("mine");
        ASSERT_TRUE(store::Attributes(store()).set_attribute(id, key, v));
      }
    };
    const auto other = [&](int n, int b, const std::string& id) {
      if (b != 0) return;
      run("WITH RECURSIVE keys(k) AS (SELECT 1 UNION ALL SELECT k + 1 FROM keys WHERE k < "
          "?2) INSERT INTO attribute_values (candidate_id, key, value_json, source, "
          "review_state, updated_at) SELECT ?1, 'k' || k, "
          "'{\"type\":\"text\",\"value\":\"theirs\"}', 'USER', 'UNREVIEWED', 1 FROM keys",
          id, c.others_keys);
      // Another decision's value that does not read is none of this listing's.
      if (n % 1000 == 1)
        run("UPDATE attribute_values SET value_json = 'x' WHERE candidate_id = ?1", id);
    };
    ASSERT_NO_FATAL_FAILURE(write_many(kMany, c.backwards, each, other, [&] {
      for (std::size_t b = 0; b < c.bad.size(); ++b) {
        if (c.bad[b].key.empty())
          run("UPDATE candidates SET status = 'inbox' WHERE id = ?1", c.bad[b].candidate);
        else
          run("UPDATE attribute_values SET value_json = ?3 WHERE candidate_id = ?1 AND key = ?2",
              c.bad[b].candidate, c.bad[b].key, bad_values[b]);
      }
    }));
    auto list = store::Candidates(store()).read_candidates("dec-1");
    if (!c.bad.empty()) {
      ASSERT_FALSE(list);
      const auto alone = store::Candidates(store()).read_candidate(c.bad[0].candidate);
      ASSERT_FALSE(alone);
      EXPECT_EQ(list.error().message(), alone.error().message());
      // Not the words of a later bad value.
      for (std::size_t b = 1; b < c.bad.size(); ++b)
        EXPECT_EQ(
            list.error().message().find(model::parse_attr_value(bad_values[b]).error().message),
            std::string::npos);
      continue;
    }
    ASSERT_TRUE(list) << list.error().message();
    ASSERT_EQ(list->size(), std::size_t{kMany});
    for (int n = 0; n < kMany; ++n) {
      const Candidate& listed = (*list)[n];
      ASSERT_EQ(listed, store::Candidates(store()).read_candidate(listed.id.view()).value())
          << listed.id.view();
      ASSERT_EQ(listed.attributes.size(), keys_of(n).size()) << listed.id.view();
    }
  }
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

// The listings and single candidates a connection remembers between readings, after every
// kind of write the program makes to what a whole candidate is read from, and some it
// never would: candidates added, edited, archived, re-statused and removed; tags,
// attributes (set, overridden, reviewed, removed), media (added, re-roled, re-checksummed,
// removed) and document blocks (read again with new text, dropped, given other holders,
// forgotten); a part that stops reading and reads again; writes rolled back (some listed
// inside their transaction first); writes committed by a second connection; more changes
// at once than are read one by one; and a decision deleted and made again under the same id.
TEST_F(WholeCandidates, RememberedListingsStayWhatThePlainReadingGivesAfterEveryWrite) {
  const std::string path = sqlite3_db_filename(conn().handle(), "main");
  auto second = Store::open(path);
  ASSERT_TRUE(second) << second.error().message();
  std::mt19937_64 rng(20261227);
  auto below = [&](std::size_t n) { return static_cast<std::size_t>(rng() % n); };
  const std::vector<std::string> decisions = {"dec-a", "dec-b"};
  add_decision("dec-a");
  add_decision("dec-b");
  std::size_t serial = 0;
  std::vector<std::string> ids;
  std::vector<std::string> ever;  // removed ones too: they must read as not found
  auto add = [&](Store& s, const std::string& decision) {
    NewCandidate c;
    c.title = fmt::format("title {}", serial);
    if (below(2)) c.tags = {"red", below(2) ? "blue" : "red"};
    const std::string id = fmt::format("{}-cand-{:03}", decision, serial++);
    ASSERT_TRUE(store::Candidates(s).add_candidate(decision, id, c));
    ids.push_back(id);
    ever.push_back(id);
  };
  for (const std::string& d : decisions)
    for (int k = 0; k < 6; ++k) add(store(), d);
  auto any_id = [&] { return ids[below(ids.size())]; };
  auto decision_of = [](const std::string& id) { return id.substr(0, 5); };
  auto blocks_for = [&](const std::string& decision) {
    std::vector<model::SourceBlock> blocks;
    for (std::size_t k = 0, n = below(4); k < n; ++k)
      blocks.push_back({fmt::format("{}-block-{}", decision, below(5)), "", k, k, k,
                        fmt::format("text {}", below(3)), std::nullopt});
    return blocks;
  };
  auto same = [](const auto& remembered, const auto& plain, const std::string& what) {
    ASSERT_EQ(bool(remembered), bool(plain)) << what;
    if (plain)
      EXPECT_TRUE(*remembered == *plain) << what;
    else
      EXPECT_EQ(remembered.error(), plain.error()) << what;
  };
  auto expect_plain = [&] {
    for (const std::string& d : decisions) {
      same(store::Candidates(store()).list_candidates(d),
           store::Candidates(store()).read_candidates(d), d);
      // The ids, which may be taken from the listing kept, as the plain listing gives them.
      auto plain = store::Candidates(store()).read_candidates(d);
      if (!plain) continue;
      std::vector<CandidateId> all;
      std::vector<CandidateId> active;
      for (const Candidate& c : *plain) {
        all.push_back(c.id);
        if (!c.archived) active.push_back(c.id);
      }
      EXPECT_EQ(store::Candidates(store()).candidate_ids(d).value(), all) << d;
      EXPECT_EQ(store::Candidates(store()).active_candidate_ids(d).value(), active) << d;
    }
    for (const std::string& id : ever)
      same(store::Candidates(store()).get_candidate(id),
           store::Candidates(store()).read_candidate(id), id);
  };
  std::size_t failed = 0;
  for (int step = 0; step < 1500; ++step) {
    SCOPED_TRACE("step " + std::to_string(step));
    const std::string id = any_id();
    const std::string decision = decision_of(id);
    Candidates candidates(store());
    Attributes attributes(store());
    Media media(store());
    Blocks blocks(store());
    const std::string key = below(2) ? "rooms" : "price";
    const std::string media_id = fmt::format("media-{}", below(8));
    // A listing held across the write stays what it was.
    const auto held = candidates.shared_candidates(decision);
    const auto then = candidates.read_candidates(decision);
    switch (below(24)) {
      case 0:
      case 1:
        add(store(), decision);
        break;
      case 2:
        ASSERT_TRUE(candidates.update_candidate(id, fmt::format("new {}", step), std::nullopt,
                                                "notes",
                                                below(2) ? std::optional("c") : std::nullopt));
        break;
      case 3:
        ASSERT_TRUE(candidates.set_archived(id, below(2)));
        break;
      case 4:
        ASSERT_TRUE(candidates.set_status(id, below(2) ? Status::Inbox : Status::Considering));
        break;
      case 5:
        run("INSERT OR IGNORE INTO candidate_tags (candidate_id, tag) VALUES (?1, ?2)", id,
            below(2) ? "green" : "red");
        break;
      case 6:
        run("DELETE FROM candidate_tags WHERE candidate_id = ?1 AND tag = 'red'", id);
        break;
      case 7: {
        model::AttributeValue v;
        v.value = model::AttrValue::number(double(below(9)));
        ASSERT_TRUE(attributes.set_attribute(id, key, v));
        break;
      }
      case 8:
        (void)attributes.override_attribute(id, key, model::AttrValue::text("mine"));
        break;
      case 9:
        ASSERT_TRUE(attributes.set_review_state(id, key, model::ReviewState::Confirmed));
        break;
      case 10:
        ASSERT_TRUE(attributes.remove_attribute(id, key));
        break;
      case 11:
        (void)media.append_item(id, media_id, "/m.png", model::MediaKind::Image,
                                model::MediaRole::Detail, std::nullopt);
        break;
      case 12:
        ASSERT_TRUE(media.set_role_in(decision, media_id, model::MediaRole::Primary));
        ASSERT_TRUE(media.set_checksum_in(decision, media_id, std::string("sum")));
        break;
      case 13:
        ASSERT_TRUE(media.remove_item_in(decision, media_id));
        break;
      case 14:
      case 15:
        ASSERT_TRUE(
            blocks.record_blocks(decision, below(2) ? "/a.txt" : "/b.txt", blocks_for(decision)));
        break;
      case 16:
        ASSERT_TRUE(
            blocks.set_block_owners(fmt::format("{}-block-{}", decision, below(5)),
                                    {{kernel::CandidateId(id), model::PlacedBy::Reader},
                                     {kernel::CandidateId(any_id()), model::PlacedBy::User}}));
        break;
      case 17:
        ASSERT_TRUE(blocks.forget_blocks(decision, "/a.txt"));
        break;
      case 18:
        if (candidates.removable(id)) {
          ASSERT_TRUE(candidates.remove_candidate(id));
          std::erase(ids, id);
        }
        break;
      case 19:
        // A part that stops reading, and is mended a few steps later.
        run("UPDATE attribute_values SET source = ?2 WHERE candidate_id = ?1", id,
            below(3) ? "USER" : "user");
        break;
      case 20: {
        auto tx = sqlite::Transaction::begin(conn());
        ASSERT_TRUE(tx);
        const auto before = ids;
        add(store(), decision);
        ASSERT_TRUE(candidates.update_candidate(id, "rolled back", std::nullopt, "", std::nullopt));
        ASSERT_TRUE(blocks.record_blocks(decision, "/a.txt", blocks_for(decision)));
        if (below(2)) expect_plain();
        tx->rollback();
        ids = before;
        break;
      }
      case 21:
        if (below(2))
          add(*second, decision);
        else
          ASSERT_TRUE(Candidates(*second).update_candidate(id, "by the other", std::nullopt, "",
                                                           std::nullopt));
        break;
      case 22: {
        // More at once than is worth reading one by one.
        auto tx = sqlite::Transaction::begin(conn());
        ASSERT_TRUE(tx);
        for (const std::string& c : ids)
          for (int k = 0; k < 40; ++k)
            run("INSERT OR REPLACE INTO candidate_tags (candidate_id, tag) VALUES (?1, ?2)", c,
                fmt::format("t{}", k));
        ASSERT_TRUE(tx->commit());
        break;
      }
      default:
        if (below(10) == 0) {
          run("DELETE FROM decisions WHERE id = ?1", decision);
          std::erase_if(ids, [&](const std::string& c) { return decision_of(c) == decision; });
          add_decision(decision);
          add(store(), decision);
        }
        break;
    }
    if (ids.empty()) add(store(), decisions[0]);
    expect_plain();
    if (held && then) {
      EXPECT_TRUE(**held == *then);
    }
    failed += !store::Candidates(store()).read_candidates(decision);
    if (HasFailure()) return;
  }
  // The generator reaches listings that do not read.
  EXPECT_GT(failed, 20u);
}

}  // namespace
}  // namespace parimonde::store
