// The owner's note on a pair: found in either order, saved trimmed, unchanged text adding
// no history, edits and clears undone whole, and other parties' notes left alone.
#include "apps/desktop/decisions/notes.hpp"

#include <gtest/gtest.h>

#include "apps/desktop/decisions/tests/judging_fixture.hpp"
#include "command/history.hpp"
#include "store/annotations.hpp"

namespace parimonde::desktop::decisions {
namespace {

// Puts each outcome into a string so that a test can compare it in one line: a note's text or
// "none" when read, "view" or the refusal's sentence when saved. Saves go through the command log,
// which is why the inherited undo and logged count apply to them. The clock handed to each save
// answers 42, the value expected later as "created".
class Notes : public testing::Judging {
 protected:
  std::string note(const std::string& left, const std::string& right) {
    auto out = comparison_note(store(), "dec-1", left, right);
    // The prefix keeps a refusal from passing for a note's text or for "none".
    if (!out) return "refused " + out.error().message();
    return out->value_or("none");
  }
  std::string save(const std::string& left, const std::string& right, const std::string& text,
                   const std::string& decision = "dec-1") {
    auto out = set_comparison_note(store(), decision, left, right, text, [] { return 42; });
    return out ? "view" : out.error().message();
  }
  // Counts the rows of all pairs and authors, including older notes that an edit has superseded.
  std::int64_t stored() { return count("SELECT COUNT(*) FROM annotations"); }
};

TEST_F(Notes, SavedTrimmedFoundEitherWayAndNotSavedTwice) {
  EXPECT_EQ(note("c-a", "c-b"), "none");
  // The em space and the newline show that trimming covers more than ASCII blanks. The subject
  // keeps the order given here, c-b on the left, although either order finds the note.
  EXPECT_EQ(save("c-b", "c-a", " \u2003 kitchen is small\n"), "view");
  EXPECT_EQ(note("c-a", "c-b"), "kitchen is small");
  EXPECT_EQ(note("c-b", "c-a"), "kitchen is small");
  auto all = store::Annotations(workspace()).annotations_for_pair("dec-1", "c-a", "c-b");
  ASSERT_TRUE(all);
  ASSERT_EQ(all->size(), 1u);
  EXPECT_EQ(store::model::json_text((*all)[0]),
            R"({"id":")" + (*all)[0].id + "\"" +
                R"(,"subject":{"kind":"comparison","left":"c-b","right":"c-a",)"
                R"("criterion_version":1},"locus":{"kind":"whole_comparison"},)"
                R"("note":"kitchen is small","author":"","supersedes":null,"created":42})");
  EXPECT_TRUE((*all)[0].id.starts_with("note-")) << (*all)[0].id;
  // "note-" takes 5 of the 41 characters, leaving 36 for the minted part.
  EXPECT_EQ((*all)[0].id.size(), 41u);

  // The text is compared after trimming and for the pair in either order, so this save equals the
  // stored note and the log stays at one command.
  EXPECT_EQ(save("c-a", "c-b", "kitchen is small  "), "view");
  EXPECT_EQ(logged(), 1);
  // White space alone where there is no note changes nothing either.
  EXPECT_EQ(save("c-a", "c-c", "   "), "view");
  EXPECT_EQ(logged(), 1);
}

TEST_F(Notes, EditsAndAClearAreUndoneWhole) {
  EXPECT_EQ(save("c-a", "c-b", "first"), "view");
  EXPECT_EQ(save("c-a", "c-b", "second"), "view");
  EXPECT_EQ(save("c-b", "c-a", "third"), "view");
  EXPECT_EQ(note("c-a", "c-b"), "third");
  // An edit adds a row instead of overwriting one, so three saves leave three rows, the reversed
  // pair included.
  EXPECT_EQ(stored(), 3);
  EXPECT_EQ(save("c-a", "c-b", "\t"), "view");
  EXPECT_EQ(note("c-a", "c-b"), "none");
  // Clearing removes the whole chain of rows as one command. A single undo therefore restores all
  // three, and the next undo takes back only "third".
  EXPECT_EQ(stored(), 0);
  undo();
  EXPECT_EQ(note("c-a", "c-b"), "third");
  EXPECT_EQ(stored(), 3);
  undo();
  EXPECT_EQ(note("c-a", "c-b"), "second");
}

TEST_F(Notes, AnEditAfterTheCriterionChangedCarriesTheNewVersion) {
  EXPECT_EQ(save("c-a", "c-b", "first"), "view");
  commit("dec-1", command::SetCriterion{std::string("Which is quieter?")});
  EXPECT_EQ(save("c-a", "c-b", "second"), "view");
  // Both rows remain, and the older one keeps version 1. Sorting by note text puts "first" ahead
  // of "second".
  EXPECT_EQ(text("SELECT group_concat(criterion_version || ':' || note, ' ') FROM "
                 "(SELECT criterion_version, note FROM annotations ORDER BY note)"),
            "1:first 2:second");
  EXPECT_EQ(note("c-b", "c-a"), "second");
}

TEST_F(Notes, AnotherPartysNoteIsNeitherAnsweredNorReplaced) {
  store::model::Annotation theirs;
  theirs.id = "note-theirs";
  theirs.subject.value =
      store::model::ComparisonSubject{kernel::CandidateId("c-a"), kernel::CandidateId("c-b"), 1};
  theirs.locus.value = store::model::WholeComparison{};
  theirs.note = "from the judge";
  // The owner's notes carry an empty author, so a filled one marks this as another party's. It is
  // added through the store directly and leaves no command in the log.
  theirs.author = "Ann's laptop";
  theirs.created = 99;
  ASSERT_TRUE(store::Annotations(workspace()).add_annotation("dec-1", theirs));
  EXPECT_EQ(note("c-a", "c-b"), "none");
  EXPECT_EQ(save("c-a", "c-b", "mine"), "view");
  EXPECT_EQ(save("c-a", "c-b", ""), "view");
  EXPECT_EQ(note("c-a", "c-b"), "none");
  auto left = store::Annotations(workspace()).annotations_for_pair("dec-1", "c-a", "c-b");
  ASSERT_TRUE(left);
  ASSERT_EQ(left->size(), 1u);
  // Saving and then clearing the owner's note leaves this row equal in every compared field.
  EXPECT_EQ((*left)[0], theirs);
}

TEST_F(Notes, Refusals) {
  EXPECT_EQ(save("c-a", "c-a", "same"), "a comparison note names two different candidates");
  EXPECT_EQ(save("c-a", "c-x", "stranger"), "candidate c-x not found");
  // Here the unknown decision itself is named, although c-a and c-b exist in another one.
  EXPECT_EQ(save("c-a", "c-b", "nowhere", "dec-9"), "decision dec-9 not found");
  EXPECT_EQ(stored(), 0);
  EXPECT_EQ(logged(), 0);
}

}  // namespace
}  // namespace parimonde::desktop::decisions
