// The cross-check search over a built graph against the plain search that builds and
// ranks one graph per pair, on generated decisions and every goal.
#include <gtest/gtest.h>

#include <algorithm>
#include <optional>
#include <random>
#include <string>
#include <vector>

#include <fmt/format.h>

#include "kernel/crosscheck.hpp"
#include "kernel/crosscheck_search.hpp"
#include "kernel/tests/generated_decisions.hpp"
#include "kernel/tests/judgements.hpp"

namespace parimonde::kernel {
namespace {

using testing::Decision;
using testing::generated;
using testing::goals_for;

std::string shown(const std::optional<crosscheck::CrossCheck>& c) {
  return c ? fmt::format("{}-{}", c->left, c->right) : "none";
}

// How many choices were compared, and how many of them named a pair.
struct Tally {
  int compared = 0;
  int chosen = 0;
};

void expect_same_choice(const Decision& d, const std::string& label, Tally& tally) {
  auto graph = PreferenceGraph::build_inner(d.candidates, d.events, d.retired);
  ASSERT_TRUE(graph) << label;
  for (const RankingGoal& goal : goals_for(d.candidates.size())) {
    const auto plain = crosscheck::next_crosscheck(d.candidates, d.events, d.retired, goal);
    const auto fast = crosscheck::next_crosscheck(*graph, goal);
    ++tally.compared;
    if (plain) ++tally.chosen;
    ASSERT_EQ(shown(fast), shown(plain))
        << label << ", goal " << json_text(goal) << ", " << d.events.size() << " events";
  }
}

TEST(CrosscheckSearch, ChoosesAsThePlainSearchOnSmallDecisions) {
  std::mt19937 rng(20261226);
  Tally tally;
  for (int round = 0; round < 1500; ++round) {
    const std::size_t n = std::uniform_int_distribution<std::size_t>(0, 12)(rng);
    const std::size_t answers = std::uniform_int_distribution<std::size_t>(0, 3 * n + 2)(rng);
    expect_same_choice(generated(rng, n, answers), fmt::format("round {}", round), tally);
    if (HasFatalFailure()) return;
  }
  // The generator must mostly make decisions that have a pair to check.
  EXPECT_GT(tally.chosen, tally.compared / 3);
}

// Over 64 components the sets span several words.
TEST(CrosscheckSearch, ChoosesAsThePlainSearchOnWideDecisions) {
  std::mt19937 rng(77);
  Tally tally;
  for (int round = 0; round < 8; ++round) {
    const std::size_t n = std::uniform_int_distribution<std::size_t>(65, 100)(rng);
    const std::size_t answers = std::uniform_int_distribution<std::size_t>(n, 3 * n)(rng);
    expect_same_choice(generated(rng, n, answers), fmt::format("round {}", round), tally);
    if (HasFatalFailure()) return;
  }
}

TEST(CrosscheckSearch, ChoosesAsThePlainSearchOnTheFixedCases) {
  using testing::event_of;
  using testing::ids_of;
  using testing::Judgement;
  const std::vector<std::pair<std::vector<std::string>, std::vector<Judgement>>> cases = {
      {{"A", "B", "C"}, {{"A>B"}, {"B>C"}}},
      {{"a", "b", "c", "d"}, {{"a>c"}, {"b>c"}, {"c>d"}}},
      {{"a", "b", "c", "d", "e"}, {{"a>c"}, {"d>a"}, {"a>e"}, {"b>c"}}},
      {{"a", "b", "c", "d"}, {{"c>a"}, {"d>a"}, {"c>b"}, {"b>d"}}},
      {{"a", "b", "c", "x", "y", "z"}, {{"a>b"}, {"b>c"}, {"x>y"}, {"y>z"}, {"z>x"}}},
      {{"y", "w", "x", "l"}, {{"w>x"}, {"x>l"}, {"y>l"}}},
      {{"a", "b", "c", "d"}, {{"a=b"}, {"a>c"}, {"b>c"}, {"c>d"}}},
  };
  Tally tally;
  for (const auto& [names, judgements] : cases) {
    Decision d;
    d.candidates = ids_of(names);
    for (std::size_t k = 0; k < judgements.size(); ++k)
      d.events.push_back(event_of(judgements[k], k));
    expect_same_choice(d, judgements.front().text, tally);
  }
}

}  // namespace
}  // namespace parimonde::kernel
