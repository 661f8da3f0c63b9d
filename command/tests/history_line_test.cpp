// History lines: the one-line text of every kind, and the names put beside it.
#include "command/history_line.hpp"

#include <gtest/gtest.h>

#include "command/tests/road_fixture.hpp"
#include "store/candidates.hpp"
#include "support/json.hpp"

namespace parimonde::command {
namespace {

using kernel::CandidateId;
using store::model::Pairing;
using store::model::ReviewState;
using testing::judgement;

// Builds a list of n default elements for commands whose line depends only on how many entries
// they hold, so the table need not spell out blocks or placements.
template <class T>
std::vector<T> n_of(std::size_t n) {
  // The parentheses matter: they ask for n value-initialised elements, where braces could be taken
  // as a list of elements for some T.
  return std::vector<T>(n);
}

// Parses a rule for the table. Text that does not parse fails the test without stopping it, and
// the caller gets a default value instead of reading an empty result.
support::json::Value json(std::string_view text) {
  auto doc = support::json::parse(text);
  EXPECT_TRUE(doc);
  return doc ? doc->take_root() : support::json::Value();
}

TEST(HistoryLine, EveryKindHasItsLine) {
  const CandidateId a("A");
  // The line adds up the marks of all rules: 3 on the first and 1 on the second give "2 rules, 4
  // candidates marked".
  store::model::Requirement three, one;
  three.marks.resize(3);
  one.marks.resize(1);
  store::model::Annotation fresh, edit;
  // Only the superseded id separates an edit from a new note; fresh leaves it unset and reads "Add
  // a note".
  edit.supersedes = "n0";
  // Same answer as a plain tie, but with another source, which alone adds ", in place" to the
  // line.
  auto in_place = judgement("e", "A", "B", std::nullopt, kernel::Source::JUDGED_IN_PLACE);
  auto chose = judgement("e", "A", "B", "B");
  // Starts as a tie, because the helper takes a missing winner as one; the outcome is then
  // replaced to make it a skip.
  auto skipped = judgement("e", "A", "B", std::nullopt);
  skipped.outcome = kernel::Outcome::skip();
  Import five, refresh;
  // With both lists filled the line counts the created ones alone, so 5 created and 2 refreshed
  // read "Import 5 candidates". The refreshed count shows only when nothing was created.
  five.created.resize(5);
  five.refreshed.resize(2);
  refresh.refreshed.resize(1);
  Unimport removes, restores;
  // The same id twice counts as two: the line takes the length of the list and does not look for
  // duplicates.
  removes.removed = {a, a};
  restores.restored.resize(1);

  // Each row pairs a command with its exact line. Several kinds have more than one row, because
  // the line turns on a count, a flag or an optional part. SetArchivedEach, for instance, says
  // "Archive" or "Restore" when its entries agree and "Change (3)" when they are mixed, and an
  // unknown, non-text or missing policy falls back to "a stated rule".
  const std::vector<std::pair<Command, std::string>> table = {
      {AddCandidate{a, "t"}, "Add"},
      {RemoveCandidate{a}, "Remove"},
      {UpdateCandidate{a, "t", {}, "", {}}, "Edit"},
      {SetStatus{a, store::Status::Inbox}, "Set stage to Inbox"},
      {SetStatus{a, store::Status::Considering}, "Set stage to Considering"},
      {SetCardKeys{}, "Show every fact on cards"},
      {SetCardKeys{{"price"}}, "Show 1 fact on cards"},
      {SetDimensions{}, "Clear what to compare on"},
      {SetDimensions{{"x", "y"}}, "Compare on 2 rows"},
      {RecordReading{"doc", n_of<store::model::SourceBlock>(2), {}},
       "Record 2 passages from a document"},
      {ForgetReading{"doc"}, "Forget what a document said"},
      {PlaceBlocks{n_of<BlockPlacement>(1)}, "Move 1 passage"},
      {SetReviewStateEach{a,
                          {{"price", ReviewState::Unreviewed}, {"size", ReviewState::Corrected}}},
       "Confirm 2 values"},
      {AddInterpreted{n_of<Interpreted>(3)}, "Read 3 candidates from a document"},
      {five, "Import 5 candidates from a folder"},
      {refresh, "Refresh 1 candidate from the folder"},
      {Import{}, "Refresh 0 candidates from the folder"},
      {removes, "Remove 2 candidates"},
      {restores, "Put 1 candidate back as they were"},
      {RemoveCandidates{}, "Remove 0 candidates"},
      {SetArchivedEach{}, "Archive (0)"},
      {SetArchivedEach{{{a, true}, {a, true}}}, "Archive (2)"},
      {SetArchivedEach{{{a, false}}}, "Restore (1)"},
      {SetArchivedEach{{{a, true}, {CandidateId("B"), true}, {a, false}}}, "Change (3)"},
      {SetArchived{a, true}, "Archive"},
      {SetArchived{a, false}, "Restore"},
      {SetAttribute{a, "price", {}}, "Set price"},
      {OverrideAttribute{a, "price", {}}, "Correct price"},
      {RemoveAttribute{a, "price"}, "Clear price"},
      {SetReviewState{a, "price", ReviewState::Unreviewed}, "Mark price Unreviewed"},
      {SetReviewState{a, "price", ReviewState::Corrected}, "Mark price Corrected"},
      {SetReviewState{a, "price", ReviewState::Confirmed}, "Confirm price"},
      {chose, "Chose"},
      {judgement("e", "A", "B", std::nullopt), "Called equal"},
      {in_place, "Called equal, in place"},
      {skipped, "Skipped"},
      {SetGoal{kernel::RankingGoal::pick_one()}, "Aim to pick one"},
      {SetGoal{kernel::RankingGoal::shortlist(3)}, "Aim to shortlist 3"},
      {SetGoal{kernel::RankingGoal::rank_all()}, "Aim to rank everything"},
      {SetGoal{kernel::RankingGoal::explore()}, "Aim to explore"},
      {SetRequirements{}, "Clear requirements"},
      {SetRequirements{{three, one}}, "Requirements: 2 rules, 4 candidates marked"},
      {SetRequirements{{store::model::Requirement{}}}, "Requirements: 1 rule, 0 candidates marked"},
      {SetPairing{}, "Compare items independently"},
      {SetPairing{{Pairing::ByKind, Pairing::ByIndex}}, "Match items by kind, then position"},
      {SetComposition{}, "Compose only where the evidence agrees"},
      {SetComposition{json(R"({"policy":"veto","sense":"TEXT"})")}, "Compose by a veto on text"},
      {SetComposition{json(R"({"policy":"veto"})")}, "Compose by a veto"},
      {SetComposition{json(R"({"policy":"majority"})")}, "Compose by majority"},
      {SetComposition{json(R"({"policy":"weighted"})")}, "Compose by weight"},
      {SetComposition{json(R"({"policy":"in_order"})")}, "Compose by order of evidence"},
      {SetComposition{json(R"({"policy":"unanimous"})")}, "Compose by agreement"},
      {SetComposition{json(R"({"policy":"borda"})")}, "Compose by a stated rule"},
      {SetComposition{json(R"({"policy":3})")}, "Compose by a stated rule"},
      {SetComposition{json(R"(["veto"])")}, "Compose by a stated rule"},
      {ArchiveDecision{true}, "Archive this comparison"},
      {ArchiveDecision{false}, "Restore this comparison"},
      {RenameDecision{"Flats"}, "Rename to “Flats”"},
      {SetCriterion{}, "Stop stating what to judge on"},
      {SetCriterion{"comfort"}, "Judge on “comfort”"},
      {RetireEvent{kernel::EventId("e"), store::RetirementReason::UserWithdrawn},
       "Withdraw a comparison"},
      {ReinstateEvent{kernel::EventId("e")}, "Restore a comparison"},
      {Annotate{fresh}, "Add a note"},
      {Annotate{edit}, "Edit a note"},
      {Unannotate{"n"}, "Remove a note"},
      {ClearAnnotation{"n"}, "Clear a note"},
      {RestoreAnnotation{}, "Restore a note"},
      {NoteBlind{true}, "Turned blind on"},
      {NoteBlind{false}, "Turned blind off"},
  };
  // One flag for each kind, set by the kind's index, so several rows of one kind count once.
  std::vector<bool> seen(kKindCount);
  for (const auto& [command, line] : table) {
    EXPECT_EQ(command.summary(), line) << command.to_json();
    seen[command.kind().index()] = true;
  }
  // Catches a kind that has no row above. A newly added kind fails here, under its op name, until
  // the table gets a line for it.
  for (std::size_t i = 0; i < kKindCount; ++i) EXPECT_TRUE(seen[i]) << kOps[i] << " has no line";
}

// The helpers behind the lines, called directly for cases the table does not reach.
TEST(HistoryLine, CountsAndRulesInWords) {
  // Zero takes the plural; only exactly 1 stays singular.
  EXPECT_EQ(plural(0, "candidate"), "0 candidates");
  EXPECT_EQ(plural(1, "recorded comparison"), "1 recorded comparison");
  EXPECT_EQ(plural(2, "recorded comparison"), "2 recorded comparisons");
  const std::vector<Pairing> all = {Pairing::ByName, Pairing::ByKind, Pairing::ByIndex};
  // The words follow the order of the list given, which is the order in which the pairings are
  // tried in the sentence: first, then second, then third.
  EXPECT_EQ(describe_pairing(all), "name, then kind, then position");
  // Without a policy the sense is not mentioned, even though it is there.
  EXPECT_EQ(named_rule(json(R"({"sense":"TEXT"})")), "a stated rule");
  // The sense is lowercased beyond ASCII: "Ä" becomes "ä", which a bytewise lowering would leave
  // as it is.
  EXPECT_EQ(named_rule(json(R"({"policy":"veto","sense":"ÄUDIO"})")), "a veto on äudio");
  // A sense that is not text is dropped and the policy is still named.
  EXPECT_EQ(named_rule(json(R"({"policy":"veto","sense":1})")), "a veto");
}

class Names : public testing::Road {};

TEST_F(Names, TheCurrentTitlesOfTheSubjectsQuoted) {
  // The titles are changed in the table itself, so a name can only be right if it is read from the
  // store at the time of the call. AddCandidate below carries the title "x" and still yields
  // "Carver Oak".
  run("UPDATE candidates SET title = 'Carver Oak' WHERE id = 'A'");
  run("UPDATE candidates SET title = 'Birch' WHERE id = 'B'");
  // With A and B these make five stored candidates, enough for the shortened form: the first name,
  // then "4 more".
  for (const char* id : {"D", "E", "F"}) add_candidate("d1", id);
  // For a judgement the winner comes first whatever its side, so B over A reads "Birch" before
  // "Carver Oak", while a tie keeps left before right. A command that names no candidate, or none
  // that is still stored, has no subject at all.
  const std::vector<std::pair<Command, std::optional<std::string>>> table = {
      {judgement("e", "A", "B", "B"), "“Birch” over “Carver Oak”"},
      {judgement("e", "A", "B", std::nullopt), "“Carver Oak” and “Birch”"},
      {AddCandidate{CandidateId("A"), "x"}, "“Carver Oak”"},
      {RemoveCandidate{CandidateId("gone")}, std::nullopt},
      {RenameDecision{"x"}, std::nullopt},
      // A removed candidate drops out; duplicates stay.
      {RemoveCandidates{{CandidateId("A"), CandidateId("gone"), CandidateId("A")}},
       "“Carver Oak” and “Carver Oak”"},
      {SetArchivedEach{{{CandidateId("A"), true},
                        {CandidateId("B"), true},
                        {CandidateId("D"), true},
                        {CandidateId("E"), true},
                        {CandidateId("F"), true}}},
       "“Carver Oak” and 4 more"},
  };
  for (const auto& [command, subject] : table)
    EXPECT_EQ(subject_of(store(), command), subject) << command.to_json();
  // A judgement whose loser is gone still names its winner alone.
  EXPECT_EQ(named(store(), judgement("e", "A", "gone", "A")),
            std::vector<std::string>{"Carver Oak"});
}

}  // namespace
}  // namespace parimonde::command
