/*
 * Exercises the store's annotations against a real database: how notes are filed, listed for a
 * pair or a candidate, replaced by edits, traced back through their versions and refused. Small
 * builders make subjects and notes, and the fixture adds the decisions they belong to and reduces
 * list results to ids, so most checks compare plain id lists. Raw SQL is used to look at stored
 * columns and to make rows that the normal write path would not produce. One randomized test
 * compares the single walk over a decision's pairs with the separate read of each pair.
 */
#include <cmath>
#include <limits>
#include <optional>
#include <random>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "store/annotations.hpp"
#include "store/store.hpp"
#include "store/tests/workspace.hpp"

namespace parimonde::store {
namespace {

using kernel::CandidateId;
using model::Annotation;
using model::AnnotationLocus;
using model::AnnotationSubject;

AnnotationSubject comparison(const std::string& left, const std::string& right,
                             std::uint32_t version = 1) {
  return {model::ComparisonSubject{CandidateId(left), CandidateId(right), version}};
}
AnnotationSubject on_candidate(const std::string& candidate) {
  return {model::CandidateSubject{CandidateId(candidate)}};
}
AnnotationSubject on_media(const std::string& candidate, const std::string& media) {
  return {model::MediaSubject{CandidateId(candidate), model::MediaId(media)}};
}

// The text is derived from the id and the locus is the whole comparison whatever the subject, so
// tests that need another locus overwrite it afterwards. `created` is passed in because listing
// order depends on it, and `supersedes` holds the id of the note this one replaces.
Annotation note(const std::string& id, AnnotationSubject subject, std::int64_t created,
                std::optional<std::string> supersedes = std::nullopt,
                const std::string& author = "") {
  return Annotation{id,
                    std::move(subject),
                    AnnotationLocus{model::WholeComparison{}},
                    "words of " + id,
                    author,
                    std::move(supersedes),
                    created};
}

// A failed read is recorded as a test failure and gives an empty list, so a check that expects no
// notes cannot pass on an error. EXPECT is used because ASSERT needs a function returning void.
std::vector<std::string> ids_of(const Result<std::vector<Annotation>>& notes) {
  EXPECT_TRUE(notes) << notes.error().message();
  std::vector<std::string> ids;
  if (notes)
    for (const auto& n : *notes) ids.push_back(n.id);
  return ids;
}

class Annotations : public testing::Workspace {
 protected:
  // Both decisions must exist before any note is added, since a note for an unknown decision is
  // refused. The second one holds notes that must not show up in the first one's lists.
  void SetUp() override {
    Workspace::SetUp();
    add_decision("dec-1");
    add_decision("dec-2");
  }

  void add(const Annotation& n, const std::string& decision = "dec-1") {
    // The `store::` prefix is needed: inside the fixture, plain `Annotations` names the fixture
    // itself, not the class under test.
    auto ok = store::Annotations(store()).add_annotation(decision, n);
    // A failed assertion leaves only this helper; the calling test carries on with the note
    // absent.
    ASSERT_TRUE(ok) << ok.error().message();
  }

  std::vector<std::string> pair(const std::string& a, const std::string& b,
                                const std::string& decision = "dec-1") {
    return ids_of(store::Annotations(store()).annotations_for_pair(decision, a, b));
  }
  std::vector<std::string> candidate(const std::string& c, const std::string& decision = "dec-1") {
    return ids_of(store::Annotations(store()).annotations_for_candidate(decision, c));
  }
  std::vector<std::string> lineage(const std::string& id) {
    return ids_of(store::Annotations(store()).annotation_lineage(id));
  }
};

TEST(CanonicalPair, OrdersIdsByTheirBytes) {
  struct Case {
    const char* a;
    const char* b;
    const char* first;
    const char* second;
  };
  // Order is by unsigned byte, not by alphabet or locale: "B" (0x42) comes before "a" (0x61), a
  // prefix comes before the longer id, and the two-byte letter starting with 0xc3 comes after "z"
  // (0x7a). Comparing as signed chars would put that letter first.
  const Case cases[] = {
      {"cand-b", "cand-a", "cand-a", "cand-b"},
      {"cand-a", "cand-b", "cand-a", "cand-b"},
      {"ab", "a", "a", "ab"},
      {"a", "B", "B", "a"},
      {"\xc3\xa9", "z", "z", "\xc3\xa9"},
      {"same", "same", "same", "same"},
  };
  for (const auto& c : cases) {
    const auto [first, second] = canonical_pair(c.a, c.b);
    EXPECT_EQ(first, c.first) << c.a << " " << c.b;
    EXPECT_EQ(second, c.second) << c.a << " " << c.b;
  }
}

TEST_F(Annotations, ANoteIsFiledUnderRoutingColumnsAndReadBackWhole) {
  // The ids are given against byte order on purpose: the pair columns must hold cand-a, cand-z
  // while the subject's JSON keeps cand-z on the left.
  Annotation on_pair = note("note-1", comparison("cand-z", "cand-a", 7), 10);
  on_pair.locus = AnnotationLocus{model::TimeRange{0.25, 0.75}};
  Annotation on_item = note("note-2", on_media("cand-m", "media-1"), 11, std::nullopt, "judge-9");
  // None of these floats is exact in binary, so the equality check below holds only if the stored
  // text reads back to the very same float.
  on_item.locus = AnnotationLocus{model::FocalRegion{0.1f, 0.2f, 0.3f, 0.4f}};
  Annotation on_one = note("note-3", on_candidate("cand-m"), 12);
  on_one.locus = AnnotationLocus{model::TextSpan{"before ", "quoted", ""}};
  // An empty text must come back as an empty note, not as a missing one.
  on_one.note = "";
  for (const auto& n : {on_pair, on_item, on_one}) add(n);

  // The IS NULL conditions are part of the check: a value in a column that does not belong to this
  // kind of subject leaves no row to match. A NULL among the joined columns would turn the whole
  // text NULL and fail as well.
  EXPECT_EQ(testing::text_of(conn(),
                             "SELECT subject_kind || '|' || pair_left || '|' || pair_right || '|' "
                             "|| criterion_version || '|' || subject_json FROM annotations WHERE "
                             "id = 'note-1' AND candidate_id IS NULL AND media_id IS NULL"),
            R"(COMPARISON|cand-a|cand-z|7|{"kind":"comparison","left":"cand-z",)"
            R"("right":"cand-a","criterion_version":7})");
  EXPECT_EQ(testing::text_of(conn(),
                             "SELECT subject_kind || '|' || candidate_id || '|' || media_id FROM "
                             "annotations WHERE id = 'note-2' AND pair_left IS NULL AND "
                             "pair_right IS NULL AND criterion_version IS NULL"),
            "MEDIA|cand-m|media-1");
  EXPECT_EQ(testing::text_of(conn(),
                             "SELECT subject_kind || '|' || candidate_id FROM annotations WHERE id "
                             "= 'note-3' AND media_id IS NULL AND pair_left IS NULL"),
            "CANDIDATE|cand-m");

  for (const auto& n : {on_pair, on_item, on_one}) {
    auto read = store::Annotations(store()).annotation(n.id);
    ASSERT_TRUE(read) << read.error().message();
    EXPECT_EQ(*read, n);
  }
  // Two layers: the read succeeds, and the optional inside it is empty. An unknown id is not an
  // error.
  auto unknown = store::Annotations(store()).annotation("note-none");
  ASSERT_TRUE(unknown);
  EXPECT_FALSE(*unknown);
  EXPECT_EQ(*store::Annotations(store()).annotation_decision("note-2"), "dec-1");
  EXPECT_EQ(*store::Annotations(store()).annotation_decision("note-none"), std::nullopt);
}

TEST_F(Annotations, APairIsListedAlikeInEitherOrderNewestFirst) {
  add(note("note-b", comparison("cand-a", "cand-b", 1), 5));
  add(note("note-a", comparison("cand-b", "cand-a", 2), 5));
  add(note("note-new", comparison("cand-b", "cand-a", 1), 9, std::nullopt, "judge"));
  add(note("note-old", comparison("cand-a", "cand-b", 3), 1));
  add(note("note-elsewhere", comparison("cand-a", "cand-b"), 3), "dec-2");
  add(note("note-other-pair", comparison("cand-a", "cand-c"), 4));
  add(note("note-on-a", on_candidate("cand-a"), 6));

  // Newest first by creation time (9, 5, 5, 1), with equal times settled by ascending id, so
  // note-a precedes note-b although it was added later. Neither the criterion version nor the
  // author splits the list.
  const std::vector<std::string> expected{"note-new", "note-a", "note-b", "note-old"};
  EXPECT_EQ(pair("cand-a", "cand-b"), expected);
  EXPECT_EQ(pair("cand-b", "cand-a"), expected);
  EXPECT_EQ(pair("cand-a", "cand-b", "dec-2"), (std::vector<std::string>{"note-elsewhere"}));
}

TEST_F(Annotations, AnEditHidesTheOldNoteUntilTheEditIsDeleted) {
  add(note("note-1", comparison("cand-a", "cand-b"), 1));
  // The edit names the pair the other way round and still replaces the note.
  add(note("note-2", comparison("cand-b", "cand-a"), 2, "note-1"));
  EXPECT_EQ(pair("cand-a", "cand-b"), (std::vector<std::string>{"note-2"}));
  EXPECT_EQ(*store::Annotations(store()).annotation_successor("note-1"), "note-2");
  EXPECT_EQ(*store::Annotations(store()).annotation_successor("note-2"), std::nullopt);
  // The superseded note stays on record in the edit's lineage.
  EXPECT_EQ(lineage("note-2"), (std::vector<std::string>{"note-1", "note-2"}));

  // No statement here touches note-1, yet it is listed again once the row that superseded it is
  // gone.
  run("DELETE FROM annotations WHERE id = 'note-2'");
  EXPECT_EQ(pair("cand-a", "cand-b"), (std::vector<std::string>{"note-1"}));
}

TEST_F(Annotations, ACandidatesListHoldsItsOwnAndItsMediasCurrentNotes) {
  add(note("note-own", on_candidate("cand-a"), 1));
  add(note("note-own-2", on_candidate("cand-a"), 4, "note-own"));
  add(note("note-item", on_media("cand-a", "media-1"), 3));
  add(note("note-pair", comparison("cand-a", "cand-b"), 5));
  add(note("note-b", on_candidate("cand-b"), 6));
  add(note("note-elsewhere", on_candidate("cand-a"), 7), "dec-2");
  // note-own is hidden by its edit; the pair note, the other candidate's note and the other
  // decision's note are left out. The two that remain run newest first, 4 before 3.
  EXPECT_EQ(candidate("cand-a"), (std::vector<std::string>{"note-own-2", "note-item"}));
  EXPECT_TRUE(candidate("cand-unknown").empty());
}

TEST_F(Annotations, ALineageRunsFromTheFirstVersionAndStopsWhereTheChainDoes) {
  add(note("note-1", on_candidate("cand-a"), 1));
  add(note("note-2", on_candidate("cand-a"), 2, "note-1"));
  add(note("note-3", on_candidate("cand-a"), 3, "note-2"));
  // The walk goes only backwards, so later edits of note-1 do not appear.
  EXPECT_EQ(lineage("note-1"), (std::vector<std::string>{"note-1"}));
  EXPECT_EQ(lineage("note-3"), (std::vector<std::string>{"note-1", "note-2", "note-3"}));
  EXPECT_TRUE(lineage("note-none").empty());

  // A chain that comes back on itself, as only a hand-edited file could hold.
  run("UPDATE annotations SET supersedes = 'note-3' WHERE id = 'note-1'");
  // The walk ends at the first id it has already met. From note-3 it visits 3, 2, 1 and from
  // note-1 it visits 1, 3, 2; each is then returned oldest end first.
  EXPECT_EQ(lineage("note-3"), (std::vector<std::string>{"note-1", "note-2", "note-3"}));
  EXPECT_EQ(lineage("note-1"), (std::vector<std::string>{"note-2", "note-3", "note-1"}));

  // A predecessor that is gone leaves the later note at the head of its lineage.
  run("UPDATE annotations SET supersedes = NULL WHERE id = 'note-1'");
  run("DELETE FROM annotations WHERE id = 'note-1'");
  EXPECT_EQ(lineage("note-3"), (std::vector<std::string>{"note-2", "note-3"}));
}

TEST_F(Annotations, TheDatabaseRefusesNotesThatCannotStand) {
  add(note("note-1", on_candidate("cand-a"), 1));
  // Each case has one thing wrong, and the error kind shows that SQLite refused it. The last needs
  // a rule of its own, since a row that refers to itself satisfies an ordinary foreign key.
  const struct {
    const char* what;
    Annotation n;
    const char* decision;
  } cases[] = {
      {"used id", note("note-1", on_candidate("cand-a"), 2), "dec-1"},
      {"unknown decision", note("note-x", on_candidate("cand-a"), 2), "dec-none"},
      {"supersedes nothing stored", note("note-x", on_candidate("cand-a"), 2, "note-gone"),
       "dec-1"},
      {"supersedes itself", note("note-x", on_candidate("cand-a"), 2, "note-x"), "dec-1"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    auto added = store::Annotations(store()).add_annotation(c.decision, c.n);
    ASSERT_FALSE(added);
    EXPECT_EQ(added.error().kind(), StoreError::Kind::Sqlite);
  }
  EXPECT_EQ(count("SELECT COUNT(*) FROM annotations"), 1);
}

TEST_F(Annotations, ALocusNumberThatIsNotFiniteIsRefusedBeforeWriting) {
  const double inf = std::numeric_limits<double>::infinity();
  const float nan = std::numeric_limits<float>::quiet_NaN();
  // One locus holds doubles and the other floats, so both number types are covered. JSON has no
  // way to write infinity or NaN, and the Corrupt kind, unlike the Sqlite kind above, shows that
  // the database was not what refused them.
  const AnnotationLocus loci[] = {
      AnnotationLocus{model::TimeRange{0, inf}},
      AnnotationLocus{model::FocalRegion{0, nan, 1, 1}},
  };
  for (const auto& locus : loci) {
    Annotation n = note("note-x", on_candidate("cand-a"), 1);
    n.locus = locus;
    auto added = store::Annotations(store()).add_annotation("dec-1", n);
    ASSERT_FALSE(added);
    EXPECT_EQ(added.error().kind(), StoreError::Kind::Corrupt);
  }
  EXPECT_EQ(count("SELECT COUNT(*) FROM annotations"), 0);
}

// Random notes, edits (of the same pair, of another pair, of another kind of note),
// deletions, notes of another decision and notes that do not read: every pair's list from
// the one walk is what the pair's own read gives, its failure included.
TEST_F(Annotations, EveryPairsNotesReadInOneWalkAreEachPairsOwnRead) {
  const std::vector<std::string> candidates{"cand-a", "cand-b", "cand-c", "cand-d", "cand-e"};
  for (unsigned seed = 1; seed <= 12; ++seed) {
    SCOPED_TRACE(seed);
    run("DELETE FROM annotations");
    std::mt19937 rng(seed);
    // Gives 0 to n - 1. `n` must not be 0, hence the checks for an empty `ids` before the draws in
    // the loop. A plain remainder keeps the sequence the same on every standard library, which the
    // standard distributions do not promise.
    const auto pick = [&](std::size_t n) { return static_cast<std::size_t>(rng() % n); };
    // Ids of the notes of dec-1 still stored, the only ones that later steps may edit or delete.
    std::vector<std::string> ids;
    for (int k = 0; k < 40; ++k) {
      const std::string id = "note-" + std::to_string(k);
      // `a` and `b` may be the same candidate, so pairs of a candidate with itself occur too.
      const std::string& a = candidates[pick(candidates.size())];
      const std::string& b = candidates[pick(candidates.size())];
      const std::optional<std::string> edited =
          !ids.empty() && pick(3) == 0 ? std::optional(ids[pick(ids.size())]) : std::nullopt;
      // Few distinct times, so that the order by id is met too.
      const std::int64_t created = static_cast<std::int64_t>(pick(6));
      // Of eight draws, one gives a candidate note, one a note of the other decision, one a
      // deletion and the other five a pair note.
      switch (pick(8)) {
        case 0:
          add(note(id, on_candidate(a), created, edited));
          break;
        case 1:
          // This note may still supersede one of dec-1, so both reads must treat an edit from
          // another decision alike.
          add(note(id, comparison(a, b), created, edited), "dec-2");
          continue;  // another decision's: never edited from here
        case 2: {
          if (ids.empty()) continue;
          const std::size_t gone = pick(ids.size());
          run("DELETE FROM annotations WHERE id = ?1", ids[gone]);
          // The id has to leave the list with its row, as an edit of a note that is not stored
          // would be refused.
          ids.erase(ids.begin() + static_cast<std::ptrdiff_t>(gone));
          continue;
        }
        default:
          add(note(id, comparison(a, b, 1 + static_cast<std::uint32_t>(pick(2))), created,
                   edited));
      }
      ids.push_back(id);
    }
    // A few that do not read, so that some pairs fail and others do not.
    for (int k = 0; k < 2; ++k)
      run("UPDATE annotations SET locus_json = '{' WHERE id = ?1", ids[pick(ids.size())]);

    // The walk as a whole succeeds even with unreadable notes; each pair carries its own result, a
    // list or an error.
    auto all = store::Annotations(store()).annotations_for_pairs("dec-1");
    ASSERT_TRUE(all) << all.error().message();
    std::size_t listed = 0;
    for (const std::string& a : candidates)
      for (const std::string& b : candidates) {
        // Takes each unordered pair once, a candidate with itself included: 15 pairs for five
        // candidates.
        if (b < a) continue;
        SCOPED_TRACE(a + " " + b);
        // Asked in reverse order on purpose; the map, by contrast, is keyed by the canonical pair.
        const auto own = store::Annotations(store()).annotations_for_pair("dec-1", b, a);
        const auto found = all->find(canonical_pair(a, b));
        if (found == all->end()) {
          // A pair may be absent from the map only if it has no current notes. One whose notes
          // fail to read must be present with its error.
          ASSERT_TRUE(own) << own.error().message();
          EXPECT_TRUE(own->empty());
          continue;
        }
        ++listed;
        const auto& walked = found->second;
        ASSERT_EQ(walked.has_value(), own.has_value());
        if (own) {
          EXPECT_FALSE(own->empty());
          EXPECT_EQ(*walked, *own);
        } else {
          EXPECT_EQ(walked.error().message(), own.error().message());
        }
      }
    EXPECT_EQ(listed, all->size());  // nothing but pairs of its candidates
  }
}

TEST_F(Annotations, StoredSubjectsAndLociAreReadStrictly) {
  // Only note-1 is altered below; note-2 stays readable on the same pair, so a failing list shows
  // that one unreadable note fails all of it.
  add(note("note-1", comparison("cand-a", "cand-b"), 1));
  add(note("note-2", comparison("cand-a", "cand-b"), 2));
  const std::string good_subject =
      R"({"kind":"comparison","left":"cand-a","right":"cand-b","criterion_version":1})";
  struct Case {
    const char* what;
    std::string column;
    std::string text;
    bool reads;
  };
  // Strict about kinds, required fields and text after the value, but trailing white space and
  // unknown keys are accepted.
  const Case cases[] = {
      {"unknown kind", "subject_json", R"({"kind":"pair","left":"a","right":"b"})", false},
      {"text after the value", "subject_json", good_subject + " x", false},
      {"missing field", "subject_json", R"({"kind":"candidate"})", false},
      {"trailing white space", "subject_json", good_subject + " \t\r\n", true},
      {"unknown extra key", "subject_json",
       R"({"kind":"comparison","left":"cand-a","right":"cand-b","criterion_version":1,"x":[]})",
       true},
      {"locus of unknown kind", "locus_json", R"({"kind":"everywhere"})", false},
      {"locus that is not JSON", "locus_json", "{", false},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    run("SAVEPOINT edit");
    // The column name is joined into the statement because a bound parameter can stand only for a
    // value.
    run("UPDATE annotations SET " + c.column + " = ?1 WHERE id = 'note-1'", c.text);
    auto one = store::Annotations(store()).annotation("note-1");
    auto list = store::Annotations(store()).annotations_for_pair("dec-1", "cand-a", "cand-b");
    auto history = store::Annotations(store()).annotation_lineage("note-1");
    EXPECT_EQ(one.has_value(), c.reads);
    EXPECT_EQ(list.has_value(), c.reads);
    EXPECT_EQ(history.has_value(), c.reads);
    if (!c.reads) {
      EXPECT_EQ(list.error().kind(), StoreError::Kind::Corrupt);
      EXPECT_EQ(one.error().kind(), StoreError::Kind::Corrupt);
    }
    // Rolling back to a savepoint undoes the change but leaves the savepoint open, so it is
    // released as well before the next case opens its own.
    run("ROLLBACK TO edit");
    run("RELEASE edit");
  }
}

}  // namespace
}  // namespace parimonde::store
