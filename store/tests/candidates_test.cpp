/*
 * Runs the candidate operations of the store against a real workspace database and checks the
 * outcome with direct SQL, so a result is judged by the rows it leaves and not only by what the
 * call returns. The fixture starts each test with two decisions, dec-1 and dec-2, which lets a
 * test show that work on one leaves the other alone. Candidates are added, listed, archived,
 * updated and removed through short-lived store::Candidates objects built on the same store.
 * Because lists of ids are remembered between calls, several tests write behind the class's back,
 * by plain SQL or a second connection, and then list again.
 */
#include <functional>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "store/attributes.hpp"
#include "store/candidates.hpp"
#include "store/history.hpp"
#include "store/store.hpp"
#include "store/tests/workspace.hpp"

namespace parimonde::store {
namespace {

using kernel::CandidateId;
using testing::text_of;

// Builds the expected list in the order given, without sorting, so a comparison with it checks the
// order of a listing as well as its members.
std::vector<CandidateId> ids(std::initializer_list<const char*> texts) {
  std::vector<CandidateId> out;
  for (const char* t : texts) out.emplace_back(t);
  return out;
}

// Shares its name with the class under test, which is why the tests spell that one
// store::Candidates. Derived from Workspace, it can use store(), conn(), run() and count()
// directly.
class Candidates : public testing::Workspace {
 protected:
  // The base set-up has to come first, since add_decision writes to the store it prepares.
  void SetUp() override {
    Workspace::SetUp();
    add_decision("dec-1");
    add_decision("dec-2");
  }

  // Files a comparison of two candidates under dec-1, so both must have been added there
  // beforehand. The outcome is a tie because these tests care about which candidates an event
  // names, not about who won.
  void record(const std::string& id, const std::string& left, const std::string& right) {
    kernel::PreferenceEvent e;
    e.id = kernel::EventId(id);
    e.left = CandidateId(left);
    e.right = CandidateId(right);
    e.outcome = kernel::Outcome::tie();
    auto ok = store::History(store()).record_preference("dec-1", e, std::nullopt);
    ASSERT_TRUE(ok) << ok.error().message();
  }
};

TEST_F(Candidates, ANewCandidateStartsWithTheDefaults) {
  NewCandidate c;
  c.title = "Flat on Elm Street";
  c.subtitle = "second floor";
  c.notes = "quiet";
  c.content = "the whole text";
  // The repeated "red" is deliberate: three tags go in and two rows are expected below, so a
  // duplicate is merged rather than refused.
  c.tags = {"red", "blue", "red"};
  c.variant_group = "elm";
  auto id = store::Candidates(store()).add_candidate("dec-1", "cand-1", c);
  ASSERT_TRUE(id) << id.error().message();
  EXPECT_EQ(*id, CandidateId("cand-1"));

  // All columns are tested in one WHERE clause, so a single wrong value turns the count from 1 to
  // 0. The last part also demands that both timestamps are equal and set, which a row written with
  // two separate clock readings could miss.
  EXPECT_EQ(count("SELECT COUNT(*) FROM candidates WHERE id = 'cand-1' AND decision_id = 'dec-1' "
                  "AND title = 'Flat on Elm Street' AND subtitle = 'second floor' AND "
                  "notes = 'quiet' AND content = 'the whole text' AND variant_group = 'elm' AND "
                  "status = 'INBOX' AND eligibility = 'UNKNOWN' AND archived = 0 AND "
                  "created_at = updated_at AND created_at > 0"),
            1);
  EXPECT_EQ(count("SELECT COUNT(*) FROM candidate_tags WHERE candidate_id = 'cand-1'"), 2);
  // The first history entry must carry the same time as the candidate's creation. The join proves
  // both that it belongs to the candidate and that the two times agree.
  EXPECT_EQ(count("SELECT COUNT(*) FROM status_history h JOIN candidates c ON "
                  "c.id = h.candidate_id WHERE h.status = 'INBOX' AND h.changed_at = c.created_at"),
            1);
  // The unfiltered count rules out a second history row that the join above would have passed
  // over.
  EXPECT_EQ(count("SELECT COUNT(*) FROM status_history"), 1);

  // Nones are stored as NULL.
  NewCandidate bare;
  bare.title = "bare";
  ASSERT_TRUE(store::Candidates(store()).add_candidate("dec-1", "cand-2", bare));
  EXPECT_EQ(count("SELECT COUNT(*) FROM candidates WHERE id = 'cand-2' AND subtitle IS NULL AND "
                  "content IS NULL AND variant_group IS NULL AND notes = ''"),
            1);
}

// Each pass breaks one rule at a time: first a taken id in a decision that exists, then a fresh id
// in a decision that does not.
TEST_F(Candidates, AddingIsRefusedForAUsedIdOrAnUnknownDecision) {
  add_candidate("dec-1", "cand-1");
  for (const char* decision : {"dec-1", "dec-none"}) {
    SCOPED_TRACE(decision);
    NewCandidate c;
    c.title = "again";
    // Wrapping the literal in std::string makes this a comparison of text; two const char* values
    // would be compared by address.
    const char* id = decision == std::string("dec-1") ? "cand-1" : "cand-new";
    auto added = store::Candidates(store()).add_candidate(decision, id, c);
    ASSERT_FALSE(added);
    // Both refusals come up as database errors rather than as a kind of their own, so a caller
    // can't tell the two cases apart by kind.
    EXPECT_EQ(added.error().kind(), StoreError::Kind::Sqlite);
  }
  // Just the candidate from the set-up is left, so neither failed attempt kept a row.
  EXPECT_EQ(count("SELECT COUNT(*) FROM candidates"), 1);
}

TEST_F(Candidates, IdsInByteOrderWithAndWithoutArchived) {
  // The ids are added out of order and chosen so that byte order differs from alphabetical order:
  // "B" is 0x42 and sorts before "a" at 0x61, while the two-byte UTF-8 letter starts with 0xC3 and
  // lands after all the ASCII ones. A collation that ignores case would put "a" first.
  for (const char* id : {"b", "\xc3\xa9", "B", "a", "c"}) add_candidate("dec-1", id);
  // A candidate of another decision, which must not turn up in the listings of dec-1.
  add_candidate("dec-2", "other");
  run("UPDATE candidates SET status = 'CONSIDERING' WHERE id = 'c'");  // status plays no part
  ASSERT_TRUE(store::Candidates(store()).set_archived("a", true));
  EXPECT_EQ(store::Candidates(store()).candidate_ids("dec-1").value(),
            ids({"B", "a", "b", "c", "\xc3\xa9"}));
  EXPECT_EQ(store::Candidates(store()).active_candidate_ids("dec-1").value(),
            ids({"B", "b", "c", "\xc3\xa9"}));
  // Bringing "a" back must return it to its sorted place between "B" and "b", not to the end of
  // the list.
  ASSERT_TRUE(store::Candidates(store()).set_archived("a", false));
  EXPECT_EQ(store::Candidates(store()).active_candidate_ids("dec-1").value(),
            ids({"B", "a", "b", "c", "\xc3\xa9"}));
  // An unknown decision gives an empty list, not an error.
  EXPECT_TRUE(store::Candidates(store()).candidate_ids("dec-none").value().empty());
  EXPECT_TRUE(store::Candidates(store()).set_archived("nobody", true));  // no row: nothing changes
}

// The ids are remembered between listings: after every kind of write, a listing must still
// be what the file holds now.
TEST_F(Candidates, TheListedIdsFollowEveryWrite) {
  // The reference answer: it queries the table anew each time and so can't be stale. It uses the
  // store's own connection, and the ORDER BY matches the byte order the listings promise.
  const auto plain = [&](const std::string& decision, bool active_only) {
    auto stmt = conn().prepare(std::string("SELECT id FROM candidates WHERE decision_id = ?1") +
                               (active_only ? " AND archived = 0" : "") + " ORDER BY id");
    EXPECT_TRUE(stmt && stmt->bind(1, decision));
    std::vector<CandidateId> out;
    while (stmt && stmt->step().value_or(false)) out.emplace_back(stmt->text(0).value());
    return out;
  };
  // The cases run in order on one workspace and build on each other: "brought back" needs the b
  // that "archived" put away, and the move needs an a that is still in dec-1. Reordering or
  // dropping one changes what later ones start from.
  const struct {
    const char* name;
    std::function<void()> write;
  } cases[] = {
      {"added", [&] { add_candidate("dec-1", "n"); }},
      {"archived", [&] { ASSERT_TRUE(store::Candidates(store()).set_archived("b", true)); }},
      {"brought back", [&] { ASSERT_TRUE(store::Candidates(store()).set_archived("b", false)); }},
      {"removed", [&] { ASSERT_TRUE(store::Candidates(store()).remove_candidate("c")); }},
      {"moved to another decision",
       [&] { run("UPDATE candidates SET decision_id = 'dec-2' WHERE id = 'a'"); }},
      {"added and rolled back",
       [&] {
         run("BEGIN");
         // The listing after this line runs inside the open transaction, so it may remember
         // "gone". After the rollback that id must disappear again, although no further write
         // announces it.
         add_candidate("dec-1", "gone");
         (void)store::Candidates(store()).candidate_ids("dec-1");
         run("ROLLBACK");
       }},
      {"added by another connection",
       [&] {
         // This write goes through a separate connection to the same file, so nothing in the
         // store's own connection sees the statement run.
         auto other = testing::raw(path());
         testing::exec(other,
                       "INSERT INTO candidates (id, decision_id, title, status, eligibility, "
                       "created_at, updated_at) VALUES ('o', 'dec-1', 'o', 'INBOX', 'UNKNOWN', 1, 1)");
       }},
      {"decision deleted and made again",
       [&] {
         // The same decision id returns with other contents, so a list remembered under the id
         // alone would be out of date.
         run("DELETE FROM decisions WHERE id = 'dec-2'");
         add_decision("dec-2");
         add_candidate("dec-2", "z");
       }},
  };
  for (const char* id : {"a", "b", "c"}) add_candidate("dec-1", id);
  add_candidate("dec-2", "x");
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    // Lists both decisions in both forms before the write, so that there is something remembered
    // which could go stale. Without this the check after the write might simply be a first read.
    for (const char* d : {"dec-1", "dec-2"}) {
      ASSERT_TRUE(store::Candidates(store()).candidate_ids(d));
      ASSERT_TRUE(store::Candidates(store()).active_candidate_ids(d));
    }
    c.write();
    // Both decisions are compared, since a move changes two lists at once and a write to one must
    // not disturb the other.
    for (const char* d : {"dec-1", "dec-2"}) {
      EXPECT_EQ(store::Candidates(store()).candidate_ids(d).value(), plain(d, false)) << d;
      EXPECT_EQ(store::Candidates(store()).active_candidate_ids(d).value(), plain(d, true)) << d;
    }
  }
}

// A list handed out is never changed under its holder (the answers' walk keeps one and
// takes the same object back as the same candidates): a write makes a new one.
TEST_F(Candidates, AHeldListStaysAsItWasHandedOut) {
  for (const char* id : {"a", "b"}) add_candidate("dec-1", id);
  store::Candidates candidates(store());
  const auto all = candidates.shared_candidate_ids("dec-1").value();
  const auto active = candidates.shared_active_candidate_ids("dec-1").value();
  // The handles themselves are compared, not the ids behind them: with no write in between, asking
  // again gives back the same list object.
  EXPECT_EQ(candidates.shared_active_candidate_ids("dec-1").value(), active);
  // Archiving affects the active list and the addition affects both, so each of the held lists has
  // a reason to be replaced.
  ASSERT_TRUE(candidates.set_archived("a", true));
  add_candidate("dec-1", "c");
  EXPECT_EQ(*all, ids({"a", "b"}));
  EXPECT_EQ(*active, ids({"a", "b"}));
  // Fresh requests see both writes: the full list gains "c" and still holds the archived "a",
  // while the active one drops "a" and becomes b, c.
  EXPECT_EQ(*candidates.shared_candidate_ids("dec-1").value(), ids({"a", "b", "c"}));
  EXPECT_EQ(*candidates.shared_active_candidate_ids("dec-1").value(), ids({"b", "c"}));
}

TEST_F(Candidates, UpdateReplacesTheTextsOnly) {
  NewCandidate c;
  c.title = "old";
  c.subtitle = "old subtitle";
  c.content = "old content";
  c.tags = {"t"};
  c.variant_group = "v";
  ASSERT_TRUE(store::Candidates(store()).add_candidate("dec-1", "cand-1", c));
  // Setting the times back to 1 makes a new updated_at visible even if the update falls in the
  // same millisecond as the creation. Archiving the row as well shows that an update leaves the
  // flag alone.
  run("UPDATE candidates SET created_at = 1, updated_at = 1, archived = 1");

  // The texts are replaced as a whole: passing nullopt for the subtitle clears the old one to NULL
  // and does not mean "keep it".
  ASSERT_TRUE(store::Candidates(store()).update_candidate("cand-1", "new", std::nullopt, "notes",
                                                          "new content"));
  EXPECT_EQ(count("SELECT COUNT(*) FROM candidates WHERE title = 'new' AND subtitle IS NULL AND "
                  "notes = 'notes' AND content = 'new content' AND variant_group = 'v' AND "
                  "archived = 1 AND status = 'INBOX' AND created_at = 1 AND updated_at > 1"),
            1);
  EXPECT_EQ(text_of(conn(), "SELECT tag FROM candidate_tags"), "t");

  // Reset once more, so the next check shows that changing the archived flag moves updated_at by
  // itself.
  run("UPDATE candidates SET updated_at = 1");
  ASSERT_TRUE(store::Candidates(store()).set_archived("cand-1", false));
  EXPECT_EQ(count("SELECT COUNT(*) FROM candidates WHERE archived = 0 AND title = 'new' AND "
                  "created_at = 1 AND updated_at > 1"),
            1);

  // Updating an unknown candidate is an error, whereas set_archived and remove_candidate succeed
  // when there is no such row.
  auto missing =
      store::Candidates(store()).update_candidate("cand-none", "x", std::nullopt, "", std::nullopt);
  ASSERT_FALSE(missing);
  EXPECT_EQ(missing.error().kind(), StoreError::Kind::NotFound);
  EXPECT_EQ(missing.error().message(), "candidate cand-none not found");
}

TEST_F(Candidates, AComparedCandidateIsNeverRemoved) {
  // Candidate "a" is on the left of ev-1 and on the right of ev-2, and ev-3 does not name it. The
  // expected count of 2 therefore needs both sides to be searched and the third event to be left
  // out.
  for (const char* id : {"a", "b", "c"}) add_candidate("dec-1", id);
  record("ev-1", "a", "b");
  record("ev-2", "c", "a");
  record("ev-3", "b", "c");
  // Retired events still name the candidate.
  ASSERT_TRUE(
      store::History(store()).retire_event("ev-1", "dec-1", RetirementReason::UserWithdrawn));
  ASSERT_TRUE(store::History(store()).retire_event("ev-2", "dec-1", RetirementReason::Undone));
  EXPECT_EQ(store::Candidates(store()).comparisons_naming("a").value(), 2);
  EXPECT_EQ(store::Candidates(store()).comparisons_naming("nobody").value(), 0);

  // The refusal must come before anything is deleted, which the row count at the end confirms. The
  // number in the message is the same 2 that comparisons_naming gives.
  auto refused = store::Candidates(store()).remove_candidate("a");
  ASSERT_FALSE(refused);
  EXPECT_EQ(refused.error().kind(), StoreError::Kind::Refused);
  EXPECT_EQ(refused.error().message(), "a appears in 2 recorded comparison(s); archive it instead");
  EXPECT_EQ(count("SELECT COUNT(*) FROM candidates WHERE id = 'a'"), 1);
}

// Fills the tables that can refer to a candidate with rows for both "gone" and "kept", so the test
// catches a deletion that reaches too far as well as one that stops short.
TEST_F(Candidates, RemovingTakesEverythingThatNamesTheCandidate) {
  NewCandidate c;
  c.title = "doomed";
  c.tags = {"x"};
  ASSERT_TRUE(store::Candidates(store()).add_candidate("dec-1", "gone", c));
  add_candidate("dec-1", "kept");
  model::AttributeValue v;
  v.value = model::AttrValue::text("t");
  ASSERT_TRUE(store::Attributes(store()).set_attribute("gone", "k", v));
  ASSERT_TRUE(store::Attributes(store()).set_attribute("kept", "k", v));
  run("INSERT INTO media_items (id, candidate_id, path, kind, role, position, created_at) "
      "VALUES ('m1', 'gone', '/p.png', 'IMAGE', 'PRIMARY', 0, 1)");
  run("INSERT INTO document_blocks (id, decision_id, document, position, line_start, line_end, "
      "text, read_at) VALUES ('blk', 'dec-1', '/d.txt', 0, 1, 2, 'words', 1)");
  // One block with two owners: removing "gone" must drop its ownership row without taking the
  // block or the other owner's claim.
  run("INSERT INTO block_owners (block_id, candidate_id, placed_by, placed_at) "
      "VALUES ('blk', 'gone', 'READER', 1), ('blk', 'kept', 'USER', 1)");
  run("INSERT INTO pending_opens (id, decision_id, candidate_id, media_id, opened_at) "
      "VALUES ('open-1', 'dec-1', 'gone', 'm1', 1), ('open-2', 'dec-1', 'kept', 'm9', 1)");
  // One statement serves all the annotations below. After the id and the kind come the candidate,
  // the media item and the two sides of a pair, and whichever do not apply are bound as NULL.
  const char* note =
      "INSERT INTO annotations (id, decision_id, subject_kind, candidate_id, media_id, pair_left, "
      "pair_right, subject_json, locus_json, note, author, created_at) "
      "VALUES (?1, 'dec-1', ?2, ?3, ?4, ?5, ?6, '{}', '{}', '', '', 1)";
  const std::optional<std::string> none;
  run(note, "own", "CANDIDATE", "gone", none, none, none);
  run(note, "on-media", "MEDIA", "gone", "m1", none, none);
  // Annotations on a comparison have no candidate_id, so they are found through the pair columns
  // alone. "gone" stands once on the left and once on the right to cover both.
  run(note, "pair-left", "COMPARISON", none, none, "gone", "kept");
  run(note, "pair-right", "COMPARISON", none, none, "a-first", "gone");
  run(note, "other", "CANDIDATE", "kept", none, none, none);
  run(note, "other-pair", "COMPARISON", none, none, "a-first", "kept");

  ASSERT_TRUE(store::Candidates(store()).remove_candidate("gone"));
  EXPECT_EQ(store::Candidates(store()).candidate_ids("dec-1").value(), ids({"kept"}));
  for (const char* table : {"candidate_tags", "attribute_values", "media_items", "block_owners",
                            "status_history", "pending_opens"}) {
    SCOPED_TRACE(table);
    EXPECT_EQ(count(std::string("SELECT COUNT(*) FROM ") + table + " WHERE candidate_id = 'gone'"),
              0);
    // "kept" was given no media item and no tags, so those two tables expect 0 and the rest expect
    // its one row.
    EXPECT_EQ(
        count(std::string("SELECT COUNT(*) FROM ") + table + " WHERE candidate_id = 'kept'"),
        table == std::string("media_items") || table == std::string("candidate_tags") ? 0 : 1);
  }
  // The inner query sorts the ids before they are joined, which gives the text a fixed order to
  // compare with. Four of the six annotations named "gone", leaving these two.
  EXPECT_EQ(text_of(conn(),
                    "SELECT group_concat(id, ',') FROM "
                    "(SELECT id FROM annotations ORDER BY id)"),
            "other,other-pair");
  EXPECT_EQ(count("SELECT COUNT(*) FROM document_blocks"), 1);  // the block stays

  EXPECT_TRUE(store::Candidates(store()).remove_candidate("nobody"));
}

}  // namespace
}  // namespace parimonde::store
