// Candidate commands on the road: titles, removal of candidates no comparison names,
// edits, statuses and archiving with the inverses they log.
#include <gtest/gtest.h>

#include "command/tests/road_fixture.hpp"
#include "store/candidates.hpp"

namespace parimonde::command {
namespace {

using kernel::CandidateId;
using testing::judgement;
using testing::LogRow;

class Candidates : public testing::Road {
 protected:
  // A failed read is reported and replaced by an empty candidate, so the assertions that follow
  // can still run.
  store::Candidate read(const std::string& id) {
    auto c = store::Candidates(store()).get_candidate(id);
    EXPECT_TRUE(c) << c.error().message();
    return c ? *c : store::Candidate{};
  }
  // The id is pasted into the SQL text, which suits the plain literals used here but not an id
  // containing a quote. The decision is not part of the query, so X of d2 is found too.
  bool exists(const std::string& id) {
    return count("SELECT COUNT(*) FROM candidates WHERE id = '" + id + "'") == 1;
  }
  // Records a comparison that prefers neither side, and adds one row to the log that the counts in
  // a test must include.
  void skip(const std::string& event, const std::string& left, const std::string& right) {
    auto c = judgement(event, left, right, std::nullopt);
    c.outcome = kernel::Outcome::skip();
    commit_ok(c);
  }
};

TEST_F(Candidates, ATitleOfOnlyWhiteSpaceIsRefusedAndAnyOtherIsStoredAsTyped) {
  // Besides ASCII blanks the list has the ideographic space, the no-break space and the line
  // separator, so a check for ASCII white space alone would let some through.
  for (const char* blank : {"", "   ", "\t \n", "\u3000", " \u00a0\u2028\t"})
    EXPECT_EQ(refusal(AddCandidate{CandidateId("N"), blank}), "a candidate needs a title") << blank;
  EXPECT_EQ(refusal(UpdateCandidate{CandidateId("A"), "\t\u3000", {}, "", {}}),
            "a candidate needs a title");
  // The candidate is checked before the title.
  EXPECT_EQ(refusal(UpdateCandidate{CandidateId("X"), " ", {}, "", {}}), "candidate X not found");
  EXPECT_TRUE(log().empty());
  EXPECT_FALSE(exists("N"));

  commit_ok(AddCandidate{CandidateId("N"), " a "});
  // The spaces around the title survive, because the blank check only decides on refusal and does
  // not trim what is stored. The other fields show what a new candidate starts with.
  const auto fresh = read("N");
  EXPECT_EQ(fresh.title, " a ");
  EXPECT_EQ(fresh.status, store::Status::Inbox);
  EXPECT_EQ(fresh.eligibility, store::Eligibility::Unknown);
  EXPECT_FALSE(fresh.archived);
  EXPECT_EQ(fresh.notes, "");
  EXPECT_EQ(fresh.subtitle, std::nullopt);
  EXPECT_EQ(fresh.content, std::nullopt);
  EXPECT_EQ(log().back(), (LogRow{R"({"op":"add_candidate","candidate":"N","title":" a "})",
                                  R"({"op":"remove_candidate","candidate":"N"})", "applied"}));
  // A used id is the database's refusal.
  EXPECT_TRUE(refusal(AddCandidate{CandidateId("N"), "again"}).starts_with("database error: "));
  EXPECT_EQ(log().size(), 1u);
}

TEST_F(Candidates, ACandidateAnyComparisonNamesIsNeverRemoved) {
  // A skipped comparison is enough to protect both sides, even though neither won.
  skip("ev-1", "B", "C");
  EXPECT_EQ(refusal(RemoveCandidate{CandidateId("C")}),
            "C appears in 1 recorded comparison(s); archive it instead");
  // The second one is compared: the first stays too.
  EXPECT_EQ(refusal(RemoveCandidates{{CandidateId("A"), CandidateId("B")}}),
            "B appears in 1 recorded comparison(s); archive it instead");
  EXPECT_EQ(refusal(RemoveCandidates{{CandidateId("A"), CandidateId("X")}}),
            "candidate X not found");
  EXPECT_EQ(refusal(RemoveCandidate{CandidateId("X")}), "candidate X not found");
  // A was first in both refused lists and could have been removed, so its survival shows that the
  // whole list is checked before anything is deleted.
  EXPECT_TRUE(exists("A") && exists("B") && exists("C") && exists("X"));
  EXPECT_EQ(log().size(), 1u);

  commit_ok(RemoveCandidate{CandidateId("A")});
  EXPECT_FALSE(exists("A"));
  commit_ok(RemoveCandidates{});
  add_candidate("d1", "D");
  add_candidate("d1", "E");
  commit_ok(RemoveCandidates{{CandidateId("E"), CandidateId("D")}});
  EXPECT_FALSE(exists("D") || exists("E"));
  // Four rows: the skip, the removal of A, the empty list, and E with D. The fixture's
  // add_candidate logs nothing.
  const auto rows = log();
  ASSERT_EQ(rows.size(), 4u);
  EXPECT_EQ(rows[2],
            (LogRow{R"({"op":"remove_candidates","candidates":[]})", std::nullopt, "applied"}));
  // Starts at 1 because row 0 is the comparison. Removal is for good, so none of these rows offers
  // a way back.
  for (std::size_t i = 1; i < rows.size(); ++i) EXPECT_EQ(rows[i].inverse, std::nullopt) << i;
}

TEST_F(Candidates, AnEditReplacesAllFourTextsAndItsInverseHoldsTheEarlierOnes) {
  commit_ok(UpdateCandidate{CandidateId("A"), "Alpha", "first", "kept", "body"});
  // An absent subtitle or content clears the stored one instead of leaving it alone, so a caller
  // must send all four texts even to change one.
  commit_ok(UpdateCandidate{CandidateId("A"), "Alpha", {}, "", {}});
  const auto edited = read("A");
  EXPECT_EQ(edited.subtitle, std::nullopt);
  EXPECT_EQ(edited.content, std::nullopt);
  EXPECT_EQ(edited.notes, "");
  const auto rows = log();
  ASSERT_EQ(rows.size(), 2u);
  EXPECT_EQ(rows[0].inverse, R"({"op":"update_candidate","candidate":"A","title":"title of A",)"
                             R"("subtitle":null,"notes":"","content":null})");
  // Brings back the texts of the first edit, not those the candidate was created with.
  apply_logged_inverse(1);
  const auto restored = read("A");
  EXPECT_EQ(restored.subtitle, "first");
  EXPECT_EQ(restored.notes, "kept");
  EXPECT_EQ(restored.content, "body");
  // The application finds the row by id alone and says so when it is gone.
  auto gone = execute::apply(store(), "d1", UpdateCandidate{CandidateId("Z"), "t", {}, "", {}});
  ASSERT_FALSE(gone);
  EXPECT_EQ(gone.error().message(), "candidate Z not found");
}

TEST_F(Candidates, AStatusIsAppliedEvenWhenItDoesNotChange) {
  // Zeroed so that the later check for a time above 0 proves a write took place.
  run("UPDATE candidates SET updated_at = 0");
  commit_ok(SetStatus{CandidateId("A"), store::Status::Inbox});
  commit_ok(SetStatus{CandidateId("A"), store::Status::Considering});
  EXPECT_EQ(read("A").status, store::Status::Considering);
  EXPECT_GT(read("A").updated_at, 0);
  const auto rows = log();
  ASSERT_EQ(rows.size(), 2u);
  // Both inverses say INBOX: the first command set INBOX over INBOX, and the second found INBOX
  // before moving on to CONSIDERING.
  EXPECT_EQ(rows[0].inverse, R"({"op":"set_status","candidate":"A","status":"INBOX"})");
  EXPECT_EQ(rows[1].inverse, R"({"op":"set_status","candidate":"A","status":"INBOX"})");
  // The history's latest row is the last change, whichever millisecond it fell in.
  EXPECT_EQ(store::testing::text_of(conn(),
                                    "SELECT status FROM status_history WHERE candidate_id = 'A' "
                                    "ORDER BY changed_at DESC LIMIT 1"),
            "CONSIDERING");
  EXPECT_EQ(refusal(SetStatus{CandidateId("X"), store::Status::Inbox}), "candidate X not found");
  auto gone = execute::apply(store(), "d1", SetStatus{CandidateId("Z"), store::Status::Inbox});
  ASSERT_FALSE(gone);
  EXPECT_EQ(gone.error().message(), "candidate Z not found");
  // The failed application left no history row behind for a candidate that does not exist.
  EXPECT_EQ(count("SELECT COUNT(*) FROM status_history WHERE candidate_id = 'Z'"), 0);
}

TEST_F(Candidates, ArchivingLogsEveryEntrysFlagFromBeforeTheCommand) {
  EXPECT_EQ(refusal(SetArchivedEach{}), "nothing was selected");
  EXPECT_EQ(refusal(SetArchivedEach{{{CandidateId("A"), true}, {CandidateId("X"), true}}}),
            "candidate X not found");
  EXPECT_FALSE(read("A").archived);
  EXPECT_TRUE(log().empty());

  // The entries run in order, so A ends unarchived. The inverse lists A twice with false, its flag
  // before the command, and not true for the second entry.
  commit_ok(SetArchivedEach{{{CandidateId("A"), true}, {CandidateId("A"), false}}});
  EXPECT_FALSE(read("A").archived);
  commit_ok(SetArchived{CandidateId("B"), true});
  // Archiving B again is accepted, and its inverse says true, the flag it found. Undoing this one
  // command therefore leaves B archived.
  commit_ok(SetArchived{CandidateId("B"), true});
  commit_ok(SetArchivedEach{{{CandidateId("B"), false}, {CandidateId("C"), true}}});
  EXPECT_FALSE(read("B").archived);
  EXPECT_TRUE(read("C").archived);
  // One expected inverse for each of the four commits, in log order. The last also shows that
  // entries with different flags are each recorded by their own earlier state.
  const std::optional<std::string> inverses[] = {
      R"({"op":"set_archived_each","states":[["A",false],["A",false]]})",
      R"({"op":"set_archived","candidate":"B","archived":false})",
      R"({"op":"set_archived","candidate":"B","archived":true})",
      R"({"op":"set_archived_each","states":[["B",true],["C",false]]})",
  };
  const auto rows = log();
  ASSERT_EQ(rows.size(), std::size(inverses));
  for (std::size_t i = 0; i < rows.size(); ++i) EXPECT_EQ(rows[i].inverse, inverses[i]) << i;
  apply_logged_inverse(3);
  EXPECT_TRUE(read("B").archived);
  EXPECT_FALSE(read("C").archived);
}

TEST_F(Candidates, RemovingACandidateTrimsOrClearsTheInversesThatNameIt) {
  commit_ok(AddCandidate{CandidateId("N"), "new"});
  commit_ok(SetArchivedEach{{{CandidateId("N"), true}, {CandidateId("B"), false}}});
  commit_ok(SetArchivedEach{{{CandidateId("N"), false}}});
  commit_ok(SetStatus{CandidateId("N"), store::Status::Considering});
  commit_ok(UpdateCandidate{CandidateId("B"), "Beta", {}, "", {}});
  // Row 4 is the edit of B, which does not mention N, so its inverse must come through the removal
  // unchanged.
  const auto untouched = log()[4].inverse;
  commit_ok(RemoveCandidate{CandidateId("N")});
  // By row: adding N had an inverse that removes N, so it is cleared; the mixed list keeps just B;
  // the list with N alone would be empty and is cleared, as is the status of N; the edit of B
  // stays; the removal itself has none.
  const std::optional<std::string> inverses[] = {
      std::nullopt, R"({"op":"set_archived_each","states":[["B",false]]})",
      std::nullopt, std::nullopt,
      untouched,    std::nullopt,
  };
  const auto rows = log();
  ASSERT_EQ(rows.size(), std::size(inverses));
  for (std::size_t i = 0; i < rows.size(); ++i) {
    EXPECT_EQ(rows[i].inverse, inverses[i]) << i;
    // Losing an inverse does not change the state of the row: the command still counts as applied.
    EXPECT_EQ(rows[i].state, "applied");
  }
}

}  // namespace
}  // namespace parimonde::command
