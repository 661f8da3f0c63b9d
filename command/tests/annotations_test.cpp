// Annotation commands on the road: the refusals of a note before anything is written,
// edits and their undo, clearing and restoring a lineage, and notes of another decision,
// which the commands never touch.
#include <gtest/gtest.h>

#include "command/tests/road_fixture.hpp"
#include "store/annotations.hpp"

namespace parimonde::command {
namespace {

using store::model::Annotation;
using store::model::AnnotationLocus;
using store::model::AnnotationSubject;
using testing::LogRow;

// The order of left and right is kept as given, which lets the tests write the same pair both ways
// round. The version matters only to the test that edits a note under version 2.
AnnotationSubject pair(const char* left, const char* right, std::uint32_t version = 1) {
  return {store::model::ComparisonSubject{kernel::CandidateId(left), kernel::CandidateId(right),
                                          version}};
}
AnnotationSubject candidate(const char* id) {
  return {store::model::CandidateSubject{kernel::CandidateId(id)}};
}
AnnotationSubject media(const char* owner, const char* item) {
  return {store::model::MediaSubject{kernel::CandidateId(owner), store::model::MediaId(item)}};
}
const AnnotationLocus kWhole{store::model::WholeComparison{}};
const AnnotationLocus kStretch{store::model::TimeRange{0.25, 0.5}};

// The counter is raised before use and shared by the whole process: the first note made gets 1001,
// the next 1002. Later notes are therefore strictly newer, but no test may count on a particular
// value, since that depends on which tests ran before.
Annotation note(std::string id, AnnotationSubject subject, std::string text,
                std::optional<std::string> supersedes = std::nullopt, std::string author = "",
                AnnotationLocus locus = kWhole) {
  static std::int64_t created = 1000;
  return {std::move(id),     std::move(subject),    std::move(locus), std::move(text),
          std::move(author), std::move(supersedes), ++created};
}

class AnnotationCommands : public testing::Road {
 protected:
  store::Annotations notes() { return store::Annotations(store()); }
  // A failed read fails the test through EXPECT_TRUE and still returns an empty list, so the
  // caller's comparison goes on without dereferencing an error.
  std::vector<std::string> shown_on_pair(const char* a, const char* b,
                                         const std::string& decision = "d1") {
    const auto shown = notes().annotations_for_pair(decision, a, b);
    EXPECT_TRUE(shown);
    std::vector<std::string> ids;
    if (shown)
      for (const auto& n : *shown) ids.push_back(n.id);
    return ids;
  }
  // Counts the notes of every decision, so a note planted in d2 is included.
  std::int64_t stored() { return count("SELECT COUNT(*) FROM annotations"); }
};

TEST_F(AnnotationCommands, ANoteIsRefusedBeforeAnythingIsWritten) {
  commit_ok(Annotate{note("n-1", pair("A", "B"), "first")});
  commit_ok(Annotate{note("n-2", pair("A", "B"), "edited", "n-1")});
  add_candidate("d2", "Y");
  // Written by plain SQL so that d2 has a note to point at while the log of d1 holds just the two
  // commits above.
  run("INSERT INTO annotations (id, decision_id, subject_kind, pair_left, pair_right, "
      "criterion_version, subject_json, locus_json, note, author, created_at) VALUES "
      "('n-far', 'd2', 'COMPARISON', 'X', 'Y', 1, "
      "'{\"kind\":\"comparison\",\"left\":\"X\",\"right\":\"Y\",\"criterion_version\":1}', "
      "'{\"kind\":\"whole_comparison\"}', 'far away', '', 5)");
  struct Case {
    Annotation note;
    std::string sentence;
  };
  // The last case writes the pair the other way round, which still counts as the same thing, so
  // what refuses it is that n-2 already edits n-1. The judge-7 case names n-2, whose author is
  // empty, and so fails on the party alone.
  const Case cases[] = {
      {note("n-3", pair("A", "B"), " \n\t\u3000"), "a note needs something in it"},
      {note("n-3", pair("A", "A"), "x"), "a comparison note names two different candidates"},
      {note("n-3", pair("A", "X"), "x"), "candidate X not found"},
      {note("n-3", candidate("nobody"), "x"), "candidate nobody not found"},
      {note("n-3", media("X", "m-1"), "x"), "candidate X not found"},
      {note("n-3", pair("A", "B"), "x", "n-gone"), "the note being edited is no longer there"},
      {note("n-3", pair("A", "B"), "x", "n-far"),
       "a note can only supersede one in the same comparison"},
      {note("n-3", pair("A", "B"), "x", "n-2", "judge-7"),
       "a note can only supersede one written by the same party"},
      {note("n-3", pair("A", "C"), "x", "n-2"),
       "a note can only supersede one about the same thing"},
      {note("n-3", candidate("A"), "x", "n-2"),
       "a note can only supersede one about the same thing"},
      {note("n-3", pair("B", "A"), "x", "n-1"), "that note has already been edited"},
  };
  for (const auto& c : cases) EXPECT_EQ(refusal(Annotate{c.note}), c.sentence) << c.note.id;
  EXPECT_EQ(log().size(), 2u);
  // The three are n-1, n-2 and n-far; none of the refused notes was stored.
  EXPECT_EQ(stored(), 3);
}

TEST_F(AnnotationCommands, WhatANoteMayBe) {
  // A mark on a stretch of a recording may say nothing, and a media id is not looked up.
  commit_ok(Annotate{note("n-1", media("A", "m-unknown"), "  ", {}, "", kStretch)});
  commit_ok(Annotate{note("n-2", candidate("A"), "on A")});
  // An edit of a media note is accepted under the same owner and item, again without the item
  // being known.
  commit_ok(Annotate{note("n-3", media("A", "m-unknown"), "again", "n-1", "", kStretch)});
  // The same pair the other way round, under a later criterion version.
  commit_ok(Annotate{note("n-4", pair("A", "B"), "first")});
  commit_ok(Annotate{note("n-5", pair("B", "A", 2), "second", "n-4")});
  // An archived candidate is still the decision's.
  ASSERT_TRUE(store::Candidates(store()).set_archived("C", true));
  commit_ok(Annotate{note("n-6", candidate("C"), "archived")});
  const auto rows = log();
  ASSERT_EQ(rows.size(), 6u);
  // The inverse of adding a note needs only its id, because taking it out again requires none of
  // its contents.
  EXPECT_EQ(rows[0].inverse, R"({"op":"unannotate","annotation":"n-1"})");
}

TEST_F(AnnotationCommands, UndoingAnEditShowsThePreviousTextWithItsOwnHistory) {
  commit_ok(Annotate{note("n-1", pair("A", "B"), "one")});
  commit_ok(Annotate{note("n-2", pair("A", "B"), "two", "n-1")});
  commit_ok(Annotate{note("n-3", pair("A", "B"), "three", "n-2")});
  EXPECT_EQ(shown_on_pair("A", "B"), std::vector<std::string>{"n-3"});
  // The index counts log rows from 0, so 2 is the commit of n-3. Applying an inverse this way adds
  // no row, which is why the Unannotate below becomes row 3.
  apply_logged_inverse(2);
  EXPECT_EQ(shown_on_pair("A", "B"), std::vector<std::string>{"n-2"});
  // The lineage of n-2 is n-2 itself and the n-1 it replaced; n-3 is gone.
  EXPECT_EQ(notes().annotation_lineage("n-2").value().size(), 2u);
  // Undoing the unannotate writes the note back exactly as it was.
  const Annotation second = *notes().annotation("n-2").value();
  commit_ok(Unannotate{"n-2"});
  // The inverse carries the whole note, not just its id, so that its text, its link to n-1 and its
  // creation time can all be written back.
  EXPECT_EQ(log().back().inverse, Command(Annotate{second}).to_json());
  EXPECT_EQ(shown_on_pair("A", "B"), std::vector<std::string>{"n-1"});
  apply_logged_inverse(3);
  EXPECT_EQ(notes().annotation("n-2").value(), second);
}

TEST_F(AnnotationCommands, ClearingALineageAndRestoringItBringsBackEveryNoteAsItWas) {
  commit_ok(Annotate{note("n-1", pair("A", "B"), "one")});
  // The middle note has its sides swapped, so clearing and restoring must follow the links between
  // notes and not compare left with left.
  commit_ok(Annotate{note("n-2", pair("B", "A"), "two", "n-1")});
  commit_ok(Annotate{note("n-3", pair("A", "B"), "three", "n-2")});
  // Taken before the clearing, as both the expected inverse and the expected state after the
  // restore. Comparing the whole list checks the order of the notes too.
  const auto before = notes().annotation_lineage("n-3").value();
  ASSERT_EQ(before.size(), 3u);
  commit_ok(ClearAnnotation{"n-3"});
  // Naming the last note removed all three, as each one's supersedes leads back to the one before
  // it.
  EXPECT_EQ(stored(), 0);
  EXPECT_EQ(log().back().inverse, Command(RestoreAnnotation{before}).to_json());
  apply_logged_inverse(3);
  EXPECT_EQ(notes().annotation_lineage("n-3").value(), before);
  EXPECT_EQ(shown_on_pair("A", "B"), std::vector<std::string>{"n-3"});
  // The restore's own inverse clears the lineage by its last note.
  commit_ok(RestoreAnnotation{{}});
  EXPECT_EQ(log().back().inverse, std::nullopt);
  auto again = RestoreAnnotation{{note("n-9", candidate("A"), "nine")}};
  commit_ok(again);
  // With a single note in the list, that note is also the last, so n-9 is the head to clear. The
  // empty restore above had no last note and logged no inverse.
  EXPECT_EQ(log().back().inverse, R"({"op":"clear_annotation","head":"n-9"})");
}

TEST_F(AnnotationCommands, ClearingAnEarlierVersionLeavesItsSuccessorAsAFirstVersion) {
  commit_ok(Annotate{note("n-1", candidate("A"), "one")});
  commit_ok(Annotate{note("n-2", candidate("A"), "two", "n-1")});
  // Clearing walks back from the note it is given, so n-2, which is newer than n-1, stays. Its
  // link has to be emptied, or it would name a note that no longer exists.
  commit_ok(ClearAnnotation{"n-1"});
  const auto left = notes().annotation("n-2").value();
  ASSERT_TRUE(left);
  EXPECT_EQ(left->supersedes, std::nullopt);
}

TEST_F(AnnotationCommands, ARestoreHoldingANoteAlreadyStoredWritesNothing) {
  commit_ok(Annotate{note("n-1", candidate("A"), "one")});
  // n-0 could be stored and comes first; n-1 then collides with the stored one. That n-0 is absent
  // afterwards shows that the command is written as a whole or not at all, and the log keeps just
  // the row of the first commit.
  const auto failed = commit(
      RestoreAnnotation{{note("n-0", candidate("B"), "new"), note("n-1", candidate("A"), "one")}});
  ASSERT_FALSE(failed);
  EXPECT_EQ(failed.error().kind(), store::StoreError::Kind::Sqlite);
  EXPECT_EQ(notes().annotation("n-0").value(), std::nullopt);
  EXPECT_EQ(log().size(), 1u);
}

TEST_F(AnnotationCommands, RemovingANoteThatIsNotThereIsLoggedWithoutAnInverse) {
  // Unlike an edit of a missing note, these succeed: the aim, that the note be gone, is already
  // met. With nothing deleted there is nothing to bring back, hence no inverse.
  commit_ok(Unannotate{"n-none"});
  commit_ok(ClearAnnotation{"n-none"});
  EXPECT_EQ(log(), (std::vector<LogRow>{
                       {R"({"op":"unannotate","annotation":"n-none"})", std::nullopt, "applied"},
                       {R"({"op":"clear_annotation","head":"n-none"})", std::nullopt, "applied"},
                   }));
}

TEST_F(AnnotationCommands, ANoteOfAnotherDecisionIsNeverTouched) {
  add_candidate("d2", "Y");
  commit_ok(Annotate{note("n-1", pair("X", "Y"), "one")}, "d2");
  commit_ok(Annotate{note("n-2", pair("X", "Y"), "two", "n-1")}, "d2");
  // Kept to show at the end that both notes are unchanged in every field, not merely still
  // present.
  const auto theirs = notes().annotation_lineage("n-2").value();
  // From d1 the notes are not there: nothing is deleted and nothing could be undone into d1.
  commit_ok(Unannotate{"n-1"});
  commit_ok(ClearAnnotation{"n-2"});
  // These are the rows of d1, the two commands just committed; the notes of d2 were logged under
  // d2.
  for (const auto& row : log()) EXPECT_EQ(row.inverse, std::nullopt) << row.command;
  // Applied without the checks, as redo does, the deletions still reach no other decision.
  ASSERT_TRUE(execute::apply(store(), "d1", Command(Unannotate{"n-2"})));
  // Here the decision id passed to apply is what keeps the notes of d2 out of reach, since no
  // check ran before it.
  ASSERT_TRUE(execute::apply(store(), "d1", Command(ClearAnnotation{"n-2"})));
  EXPECT_EQ(notes().annotation_lineage("n-2").value(), theirs);
  EXPECT_EQ(shown_on_pair("X", "Y", "d2"), std::vector<std::string>{"n-2"});
}

}  // namespace
}  // namespace parimonde::command
