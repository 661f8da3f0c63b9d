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
#include "kernel/tests/judgements.hpp"

namespace parimonde::kernel {
namespace {

struct Decision {
  std::vector<CandidateId> candidates;
  std::vector<PreferenceEvent> events;
  Retired retired;
};

// A hidden order answered mostly faithfully: some answers reversed (cycles), some ties
// (tie groups, contradictions), skips, a second party, contexts and withdrawals.
Decision generated(std::mt19937& rng, std::size_t n, std::size_t answers) {
  const auto below = [&](std::size_t m) {
    return std::uniform_int_distribution<std::size_t>(0, m - 1)(rng);
  };
  const auto percent = [&](std::size_t p) { return below(100) < p; };
  Decision d;
  for (std::size_t k = 0; k < n; ++k)
    d.candidates.emplace_back(fmt::format("cand-{:02x}", (k * 37 + 11) % 256));
  std::shuffle(d.candidates.begin(), d.candidates.end(), rng);
  if (n < 2) return d;
  const std::size_t reversed = below(3) == 0 ? 0 : below(8);  // per cent
  const std::size_t tied = below(3) == 0 ? 0 : below(10);
  const std::size_t local = below(2) == 0 ? n : 1 + below(6);  // how far apart asked pairs lie
  for (std::size_t k = 0; k < answers; ++k) {
    const std::size_t i = below(n);
    const std::size_t span = std::min(local, n - 1);
    std::size_t j = i + 1 + below(span);
    if (j >= n) j = below(n - 1), j += j >= i ? 1 : 0;
    if (i == j) continue;
    PreferenceEvent e;
    e.id = EventId(fmt::format("ev-{:04}", k));
    e.left = d.candidates[std::min(i, j)];
    e.right = d.candidates[std::max(i, j)];
    const CandidateId& better = d.candidates[std::min(i, j)];  // hidden order: position
    const CandidateId& worse = d.candidates[std::max(i, j)];
    if (percent(tied)) {
      e.outcome = Outcome::tie();
    } else if (percent(3)) {
      e.outcome = Outcome::skip();
    } else {
      e.outcome = Outcome::preferred(percent(reversed) ? worse : better);
    }
    if (percent(30)) e.context = ContextId(fmt::format("ctx-{}", below(3)));
    if (percent(10)) e.attribution = Attribution{"judge", 1, {"TEXT"}};
    if (below(2)) std::swap(e.left, e.right);
    if (percent(5)) {
      d.retired.retired.insert(e.id);
      if (percent(50)) d.retired.undone.insert(e.id);
    }
    d.events.push_back(std::move(e));
  }
  return d;
}

std::vector<RankingGoal> goals_for(std::size_t n) {
  return {RankingGoal::pick_one(),      RankingGoal::rank_all(),       RankingGoal::explore(),
          RankingGoal::shortlist(0),    RankingGoal::shortlist(1),     RankingGoal::shortlist(2),
          RankingGoal::shortlist(3),    RankingGoal::shortlist(n / 2), RankingGoal::shortlist(n),
          RankingGoal::shortlist(n + 1)};
}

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
