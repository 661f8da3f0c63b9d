/*
 * Writes preference events and their provenance as plain SQL rows, then compares the two summaries
 * read from them as whole structs, so a stray count or a misplaced disagreement fails too. Most
 * rows go to dec-1, the decision both summaries are read for. dec-2 takes rows that must stay out
 * of the result. Events have to be in place before they are retired, and retiring goes through the
 * store's own history.
 */
#include <optional>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "store/history.hpp"
#include "store/store.hpp"
#include "store/summaries.hpp"
#include "store/tests/workspace.hpp"

namespace parimonde::store {
namespace {

using kernel::CandidateId;

const std::string kPrefersA = R"({"kind":"preferred","candidate":"cand-a"})";
const std::string kPrefersB = R"({"kind":"preferred","candidate":"cand-b"})";
const std::string kTie = R"({"kind":"tie"})";
const std::string kSkip = R"({"kind":"skip"})";

class Summaries : public testing::Workspace {
 protected:
  void SetUp() override {
    Workspace::SetUp();
    add_decision("dec-1");
    add_decision("dec-2");
  }

  // An event row as the command log writes it, with the time chosen by the test.
  void event(const std::string& id, const std::string& outcome,
             const std::optional<std::string>& expectation, std::int64_t created_at = 1,
             const std::string& decision = "dec-1", const std::string& left = "cand-a",
             const std::string& right = "cand-b") {
    // The bound values follow the column order, not the parameter order: the expectation comes
    // last here but third in the signature.
    run("INSERT INTO preference_events (id, decision_id, left_candidate_id, right_candidate_id, "
        "outcome_json, source, created_at, inferred_expectation) "
        "VALUES (?1, ?2, ?3, ?4, ?5, 'USER', ?6, ?7)",
        id, decision, left, right, outcome, created_at, expectation);
  }

  // The payload is stored as given, so a test can write text that is not JSON.
  void provenance(const std::string& event, const std::string& payload) {
    run("INSERT INTO judgement_provenance (event_id, payload_json, recorded_at) "
        "VALUES (?1, ?2, 1)",
        event, payload);
  }

  // Retires within dec-1 only. A failed assertion here leaves this helper, not the test that
  // called it.
  void retire(const std::string& event, RetirementReason reason) {
    auto ok = store::History(store()).retire_event(event, "dec-1", reason);
    ASSERT_TRUE(ok) << ok.error().message();
  }

  // An ASSERT cannot be used in a function that returns a value, so a failed read is recorded by
  // EXPECT and an empty summary handed back.
  CrossCheckSummary crosschecks() {
    auto summary = store::Summaries(store()).crosscheck_summary("dec-1");
    EXPECT_TRUE(summary) << summary.error().message();
    return summary ? *summary : CrossCheckSummary{};
  }

  Counterbalancing counterbalancing() {
    auto summary = store::Summaries(store()).counterbalancing_summary("dec-1");
    EXPECT_TRUE(summary) << summary.error().message();
    return summary ? *summary : Counterbalancing{};
  }
};

// The pair is the one event() writes by default, left candidate first.
CrossCheckDisagreement disagreement(bool reversed) {
  return {CandidateId("cand-a"), CandidateId("cand-b"), reversed};
}

TEST_F(Summaries, EachAnswerIsSetAgainstItsExpectation) {
  struct Case {
    std::string answer;
    std::string expectation;
    std::uint64_t CrossCheckSummary::*counter;
  };
  // An answer equal to its expectation matches, except a skip, which counts as skipped even
  // against a skip. A preference against anything else is reversed, and a tie against anything but
  // a tie is equal.
  const Case cases[] = {
      {kPrefersA, kPrefersA, &CrossCheckSummary::matched},
      {kTie, kTie, &CrossCheckSummary::matched},
      {kPrefersB, kPrefersA, &CrossCheckSummary::reversed},
      {kPrefersA, kTie, &CrossCheckSummary::reversed},
      {kPrefersA, kSkip, &CrossCheckSummary::reversed},
      {kTie, kPrefersA, &CrossCheckSummary::equal},
      {kTie, kSkip, &CrossCheckSummary::equal},
      {kSkip, kPrefersA, &CrossCheckSummary::skipped},
      {kSkip, kSkip, &CrossCheckSummary::skipped},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.answer + " against " + c.expectation);
    // Each case reuses the id ev-1 and expects a count of one, so its row must be gone before the
    // next. ROLLBACK TO undoes the row but keeps the savepoint open; RELEASE then closes it.
    run("SAVEPOINT one");
    event("ev-1", c.answer, c.expectation);
    CrossCheckSummary expected;
    ++(expected.*c.counter);
    // Only reversed and equal answers are listed as disagreements; matched and skipped ones leave
    // the list empty.
    if (c.counter == &CrossCheckSummary::reversed) expected.disagreements = {disagreement(true)};
    if (c.counter == &CrossCheckSummary::equal) expected.disagreements = {disagreement(false)};
    EXPECT_EQ(crosschecks(), expected);
    run("ROLLBACK TO one");
    run("RELEASE one");
  }
}

TEST_F(Summaries, OnlyCurrentCrossCheckAnswersOfTheDecisionCountInCreationOrder) {
  EXPECT_EQ(crosschecks(), CrossCheckSummary{});
  // ev-b and ev-a share time 5 and are written in reverse id order, so the id has to settle which
  // comes first. ev-first is written after both but has the earliest time.
  event("ev-b", kTie, kPrefersA, 5, "dec-1", "cand-b", "cand-c");
  event("ev-a", kPrefersB, kPrefersA, 5, "dec-1", "cand-a", "cand-b");
  event("ev-first", kTie, kPrefersA, 2, "dec-1", "cand-x", "cand-y");
  event("ev-plain", kPrefersB, std::nullopt);
  event("ev-undone", kPrefersB, kPrefersA, 3);
  event("ev-withdrawn", kTie, kPrefersA, 4);
  event("ev-elsewhere", kPrefersB, kPrefersA, 1, "dec-2");
  retire("ev-undone", RetirementReason::Undone);
  retire("ev-withdrawn", RetirementReason::UserWithdrawn);

  CrossCheckSummary expected;
  expected.reversed = 1;
  expected.equal = 2;
  // ev-first at time 2, then ev-a and ev-b at time 5 by id.
  expected.disagreements = {{CandidateId("cand-x"), CandidateId("cand-y"), false},
                            {CandidateId("cand-a"), CandidateId("cand-b"), true},
                            {CandidateId("cand-b"), CandidateId("cand-c"), false}};
  EXPECT_EQ(crosschecks(), expected);
}

TEST_F(Summaries, AnUnreadableAnswerOrExpectationFailsTheCrossChecks) {
  event("ev-good", kPrefersA, kPrefersA);
  // The second pair shows that the expectation is read even when the answer is a skip: a
  // preference without a candidate still fails.
  for (const auto& [answer, expectation] : std::vector<std::pair<std::string, std::string>>{
           {R"({"kind":"won"})", kTie}, {kSkip, R"({"kind":"preferred"})"}}) {
    SCOPED_TRACE(answer + " against " + expectation);
    run("SAVEPOINT bad");
    event("ev-bad", answer, expectation, 2);
    auto summary = store::Summaries(store()).crosscheck_summary("dec-1");
    ASSERT_FALSE(summary);
    EXPECT_EQ(summary.error().kind(), StoreError::Kind::Corrupt);
    run("ROLLBACK TO bad");
    run("RELEASE bad");
  }
}

TEST_F(Summaries, CounterbalancingCountsCurrentAnswersThatNameSideA) {
  EXPECT_EQ(counterbalancing(), Counterbalancing{});
  const struct {
    const char* id;
    // The "maybe" text is a temporary string; brace initialisation of the aggregate keeps it alive
    // as long as the array.
    const std::string& outcome;
    std::string payload;
  } answers[] = {
      {"ev-a-wins", kPrefersA, R"({"position_a":"cand-a"})"},
      {"ev-b-shown-first", kPrefersA, R"({"position_a":"cand-b","sides":[]})"},
      {"ev-tie", kTie, R"({"position_a":"cand-a"})"},
      {"ev-unreadable-answer", R"({"kind":"maybe"})", R"({"position_a":"cand-a"})"},
      {"ev-no-side-a", kPrefersA, R"({"position_a":null})"},
      {"ev-empty", kPrefersA, "{}"},
      {"ev-bad-payload", kPrefersA, "{not json"},
      {"ev-bad-sides", kPrefersA, R"({"position_a":"cand-a","sides":{}})"},
      {"ev-repeated-key", kPrefersA, R"({"position_a":"cand-a","position_a":"cand-a"})"},
      {"ev-retired", kPrefersA, R"({"position_a":"cand-a"})"},
  };
  for (const auto& a : answers) {
    event(a.id, a.outcome, std::nullopt);
    provenance(a.id, a.payload);
  }
  event("ev-without-provenance", kPrefersA, std::nullopt);
  event("ev-elsewhere", kPrefersA, std::nullopt, 1, "dec-2");
  provenance("ev-elsewhere", R"({"position_a":"cand-a"})");
  retire("ev-retired", RetirementReason::UserWithdrawn);

  // Four current answers have a readable side A: ev-a-wins, ev-b-shown-first, ev-tie and
  // ev-unreadable-answer. Two of them prefer a candidate, and one, ev-a-wins, prefers the
  // candidate at side A. The parentheses keep the macro from splitting the braces at their commas.
  EXPECT_EQ(counterbalancing(), (Counterbalancing{4, 2, 1}));
  // Read again, the texts already met give the same answers.
  EXPECT_EQ(counterbalancing(), (Counterbalancing{4, 2, 1}));
}

}  // namespace
}  // namespace parimonde::store
