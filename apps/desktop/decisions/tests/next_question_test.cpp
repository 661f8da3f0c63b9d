// The next question: when a cross-check is due, what it asks, and the ordinary question
// otherwise.
#include "apps/desktop/decisions/next_question.hpp"

#include <gtest/gtest.h>

#include <algorithm>
#include <string>
#include <vector>

#include <fmt/format.h>

#include "kernel/tests/judgements.hpp"

namespace parimonde::desktop::decisions {
namespace {

using kernel::ComparisonReason;
using kernel::RankingGoal;
using kernel::testing::Judgement;

// "a-b CROSS_CHECK 0", or "none".
std::string asked(const std::vector<std::string>& names, const std::vector<Judgement>& js,
                  const RankingGoal& goal, std::uint64_t answered_on_inferred = 0) {
  const kernel::PreferenceGraph g = kernel::testing::graph_of(names, js);
  const auto q = next_question(g, goal, g.stats().direct_relations, answered_on_inferred);
  return q ? fmt::format("{}-{} {} {}", q->left, q->right, token(q->reason), q->expected_gain)
           : "none";
}

// A chain of `n` candidates, the first preferred to the second and so on.
std::vector<std::string> names_of(std::size_t n) {
  std::vector<std::string> out;
  for (std::size_t k = 0; k < n; ++k) out.push_back(fmt::format("c{}", k));
  return out;
}
std::vector<Judgement> chain(std::size_t n) {
  std::vector<Judgement> out;
  for (std::size_t k = 0; k + 1 < n; ++k) out.push_back({fmt::format("c{}>c{}", k, k + 1)});
  return out;
}

TEST(CrosscheckDue, AtEightRelationsAndOnePerTwenty) {
  struct Case {
    std::uint64_t f, asked;
    bool due;
  };
  const Case cases[] = {{0, 0, false},    {7, 0, false},  {8, 0, true},   {8, 1, false},
                        {39, 0, true},    {39, 1, false}, {40, 1, true},  {40, 2, false},
                        {59, 1, true},    {60, 2, true},  {60, 3, false}, {1000, 49, true},
                        {1000, 50, false}};
  for (const Case& c : cases)
    EXPECT_EQ(crosscheck_due(c.f, c.asked), c.due) << c.f << " " << c.asked;
}

TEST(NextQuestion, CrossChecksWithinTheQuotaAndTheOrdinaryQuestionOtherwise) {
  // Seven relations and an unjudged candidate: no cross-check, the kernel's question.
  std::vector<std::string> eight_and_one = names_of(8);
  eight_and_one.push_back("z");
  const std::string seven = asked(eight_and_one, chain(8), RankingGoal::rank_all());
  EXPECT_EQ(seven.find("CROSS_CHECK"), std::string::npos) << seven;
  EXPECT_NE(seven, "none");

  // Eight relations with none asked: a cross-check of an inferred pair, gain 0, ids in
  // the graph's order.
  const std::string eight = asked(names_of(9), chain(9), RankingGoal::rank_all());
  EXPECT_TRUE(eight.ends_with(" CROSS_CHECK 0")) << eight;
  // The best loses its place whichever inference is reversed; reversing the whole chain
  // unsettles the most.
  EXPECT_EQ(asked(names_of(9), chain(9), RankingGoal::pick_one()), "c0-c8 CROSS_CHECK 0");
  // Once one is answered, the quota of one is used: a settled order has nothing to ask.
  EXPECT_EQ(asked(names_of(9), chain(9), RankingGoal::rank_all(), 1), "none");
  // Explore never cross-checks.
  EXPECT_EQ(asked(names_of(9), chain(9), RankingGoal::explore()).find("CROSS_CHECK"),
            std::string::npos);

  // Inferred ties only: nothing to cross-check, so the ordinary question.
  std::vector<Judgement> ties;
  for (std::size_t k = 0; k + 1 < 9; ++k) ties.push_back({fmt::format("c{}=c{}", k, k + 1)});
  std::vector<std::string> tied_and_one = names_of(9);
  tied_and_one.push_back("z");
  const std::string tied = asked(tied_and_one, ties, RankingGoal::rank_all());
  EXPECT_EQ(tied.find("CROSS_CHECK"), std::string::npos) << tied;
  EXPECT_NE(tied, "none");
}

TEST(NextQuestion, TheSameChoiceWhateverTheOrderOfInput) {
  // Two chains of five: the cross-checks of the one tie with those of the other on
  // everything but the pair hash.
  std::vector<std::string> names = {"a0", "a1", "a2", "a3", "a4", "b0", "b1", "b2", "b3", "b4"};
  std::vector<Judgement> js;
  for (const char* side : {"a", "b"})
    for (int k = 0; k < 4; ++k) js.push_back({fmt::format("{}{}>{}{}", side, k, side, k + 1)});
  const std::string first = asked(names, js, RankingGoal::rank_all());
  EXPECT_TRUE(first.ends_with(" CROSS_CHECK 0")) << first;
  std::reverse(names.begin(), names.end());
  std::reverse(js.begin(), js.end());
  for (int run = 0; run < 3; ++run) EXPECT_EQ(asked(names, js, RankingGoal::rank_all()), first);
}

}  // namespace
}  // namespace parimonde::desktop::decisions
