// How many questions the informative comparisons need, and what one call costs.
//
// Simulation: n candidates with a hidden consistent order; the next question is always
// informative_comparisons(goal, limit 1) for the owner, answered from the hidden order,
// until the ranking settles the goal (TOTAL_ORDER for rank_all; BEST_ONLY_RESOLVED or
// TOTAL_ORDER for pick_one). The mean count stands beside ceil(log2 n!), the fewest
// questions any method can need to order n candidates, beside n(n-1)/2, and for pick_one
// beside n-1. Seeds drive a splitmix64 generator, so the table is the same on every
// machine. Then the plain rule's time at 2,000 to 10,000 candidates, estimated from a
// sample of pairs; then Google Benchmark times single calls from 200 to 10,000 candidates,
// and one cross-check choice at 50 and 200.
#include <benchmark/benchmark.h>

#include <algorithm>
#include <chrono>
#include <cmath>
#include <cstdint>
#include <cstdio>
#include <span>
#include <string>
#include <unordered_map>
#include <utility>
#include <vector>

#include <fmt/format.h>

#include "bench/split_mix.hpp"
#include "kernel/crosscheck.hpp"
#include "kernel/elicit.hpp"
#include "kernel/graph.hpp"
#include "kernel/ranking.hpp"

namespace {

using namespace parimonde::kernel;

using parimonde::bench::SplitMix;

// Candidates with ids shaped like the program's, and a hidden rank for each (0 best).
struct Hidden {
  std::vector<CandidateId> ids;
  std::vector<std::size_t> rank;
  std::unordered_map<CandidateId, std::size_t> rank_of;
};

Hidden make_hidden(std::size_t n, std::uint64_t seed) {
  SplitMix rng{seed * 1000003 + n};
  Hidden h;
  for (std::size_t k = 0; k < n; ++k) {
    h.ids.emplace_back(fmt::format("cand-{:08x}-{:04x}-4{:03x}-{:04x}-{:012x}", rng.next() >> 32,
                                   rng.next() >> 48, rng.next() >> 52, rng.next() >> 48,
                                   rng.next() >> 16));
    h.rank.push_back(k);
  }
  for (std::size_t k = n; k > 1; --k) std::swap(h.rank[k - 1], h.rank[rng.below(k)]);
  for (std::size_t k = 0; k < n; ++k) h.rank_of.emplace(h.ids[k], h.rank[k]);
  return h;
}

PreferenceEvent answer(const Hidden& h, const Comparison& c, std::size_t number) {
  PreferenceEvent e;
  e.id = EventId(fmt::format("ev-{:06}", number));
  e.left = c.left;
  e.right = c.right;
  e.outcome = Outcome::preferred(h.rank_of.at(c.left) < h.rank_of.at(c.right) ? c.left : c.right);
  return e;
}

bool settled(const RankingStatus& s, const RankingGoal& goal) {
  if (s.kind == RankingStatus::Kind::TOTAL_ORDER) return true;
  return goal.kind == RankingGoal::Kind::PickOne &&
         s.kind == RankingStatus::Kind::BEST_ONLY_RESOLVED;
}

// Questions until the goal is settled; -1 if the proposals run out first.
long questions_until_settled(const Hidden& h, const RankingGoal& goal) {
  std::vector<PreferenceEvent> events;
  const std::size_t cap = h.ids.size() * h.ids.size();
  while (events.size() <= cap) {
    auto g = PreferenceGraph::build_inner(h.ids, events, Retired{});
    if (!g) return -1;
    if (settled(rank(*g, goal).status, goal)) return static_cast<long>(events.size());
    const auto next = informative_comparisons(*g, goal, 1, Party::owner());
    if (next.empty()) return -1;
    events.push_back(answer(h, next.front(), events.size()));
  }
  return -1;
}

void print_simulation() {
  constexpr int kSeeds = 16;
  std::puts("Questions until settled, mean over 16 hidden orders (min-max)");
  std::puts("   n | rank_all            | ceil(log2 n!) | n(n-1)/2 | pick_one            | n-1");
  for (std::size_t n : {4, 8, 16, 32, 64}) {
    double log2_fact = 0;
    for (std::size_t i = 2; i <= n; ++i) log2_fact += std::log2(static_cast<double>(i));
    std::string cells[2];
    const RankingGoal goals[2] = {RankingGoal::rank_all(), RankingGoal::pick_one()};
    for (int gi = 0; gi < 2; ++gi) {
      long sum = 0, lo = -1, hi = -1;
      bool stalled = false;
      for (int seed = 1; seed <= kSeeds; ++seed) {
        const long q = questions_until_settled(make_hidden(n, seed), goals[gi]);
        if (q < 0) stalled = true;
        sum += q;
        lo = lo < 0 || q < lo ? q : lo;
        hi = q > hi ? q : hi;
      }
      cells[gi] = stalled
                      ? std::string("stalled")
                      : fmt::format("{:7.2f} ({}-{})", static_cast<double>(sum) / kSeeds, lo, hi);
    }
    std::printf("%4zu | %-19s | %13.0f | %8zu | %-19s | %3zu\n", n, cells[0].c_str(),
                std::ceil(log2_fact - 1e-9), n * (n - 1) / 2, cells[1].c_str(), n - 1);
  }
  std::fflush(stdout);
}

// The answers of a graph of n candidates after `judged` answers on random pairs of the
// first `among` of them (all of them with 0).
std::vector<PreferenceEvent> random_answers(const Hidden& h, std::size_t judged,
                                            std::size_t among = 0) {
  const std::size_t n = among != 0 ? among : h.ids.size();
  std::vector<PreferenceEvent> events;
  SplitMix rng{n};
  for (std::size_t k = 0; k < judged; ++k) {
    const std::size_t a = rng.below(n);
    std::size_t b = rng.below(n - 1);
    if (b >= a) ++b;
    const auto [lo, hi] = std::minmax(h.ids[a], h.ids[b]);
    events.push_back(answer(h, Comparison{lo, hi, ComparisonReason::UNEXPLORED, 0}, k));
  }
  return events;
}

// A graph of n candidates after `judged` answers on random pairs, and `unjudged` more
// candidates nobody compared: the same answers among the first n.
PreferenceGraph graph_after(std::size_t n, std::size_t judged, std::size_t unjudged = 0) {
  Hidden h = make_hidden(n, 1);
  const std::vector<PreferenceEvent> events = random_answers(h, judged);
  const Hidden more = make_hidden(unjudged, 2);
  h.ids.insert(h.ids.end(), more.ids.begin(), more.ids.end());
  return *PreferenceGraph::build_inner(h.ids, events, Retired{});
}

// The plain rule weighs every incomparable pair of components by the two directional gains
// as defined, one row of words per component of the cone above. Over the fifty million
// pairs of 10,000 candidates it would run for hours, so it is timed on an even sample of
// the pairs and multiplied out: the figure set beside the search's own time.
void print_plain_rule_estimate() {
  std::puts("Plain rule (every incomparable pair, both gains as defined), estimated from a sample");
  std::puts("      n | answers/candidate | incomparable pairs | sampled | seconds, estimated");
  for (std::size_t n : {2000, 5000, 10000}) {
    for (std::size_t per : {0, 10}) {
      const PreferenceGraph g = graph_after(n, n * per);
      std::vector<std::pair<Index, Index>> pairs;
      for (std::size_t x = 0; x < g.component_count(); ++x)
        for (std::size_t y = x + 1; y < g.component_count(); ++y)
          if (g.reachability().unordered(static_cast<Index>(x), static_cast<Index>(y)))
            pairs.emplace_back(static_cast<Index>(x), static_cast<Index>(y));
      if (pairs.empty()) continue;
      constexpr std::size_t kSample = 400;
      const std::size_t step = std::max<std::size_t>(1, pairs.size() / kSample);
      std::uint64_t sum = 0;
      std::size_t sampled = 0;
      (void)g.at_or_above();  // the lists the rule walks, made before the clock starts
      const auto start = std::chrono::steady_clock::now();
      for (std::size_t k = 0; k < pairs.size(); k += step, ++sampled) {
        const auto [x, y] = pairs[k];
        sum += std::min(directional_gain(g, x, y), directional_gain(g, y, x));
      }
      const double seconds =
          std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
      benchmark::DoNotOptimize(sum);
      std::printf("%7zu | %17zu | %18zu | %7zu | %.1f\n", n, per, pairs.size(), sampled,
                  seconds / static_cast<double>(sampled) * static_cast<double>(pairs.size()));
      std::fflush(stdout);
    }
  }
}

void time_calls(benchmark::State& state, std::size_t n, std::size_t judged,
                std::size_t unjudged = 0) {
  const PreferenceGraph g = graph_after(n, judged, unjudged);
  const RankingGoal goals[] = {RankingGoal::rank_all(), RankingGoal::pick_one(),
                               RankingGoal::shortlist(10), RankingGoal::explore()};
  const RankingGoal goal = goals[state.range(2)];
  for (auto _ : state) {
    benchmark::DoNotOptimize(informative_comparisons(
        g, goal, static_cast<std::uint64_t>(state.range(3)), Party::owner()));
  }
  state.SetLabel(fmt::format("{} components, {}", g.component_count(), token(goal.kind)));
}

// Arguments: candidates, judgements as a multiple of the candidates, goal, limit.
void BM_InformativeComparisons(benchmark::State& state) {
  const std::size_t n = static_cast<std::size_t>(state.range(0));
  time_calls(state, n, n * static_cast<std::size_t>(state.range(1)));
}

// Arguments: candidates, judgements as a multiple of them, goal, limit, and candidates
// nobody compared beside them: one or two of them take the searches through classes.
void BM_BesideUnjudged(benchmark::State& state) {
  const std::size_t n = static_cast<std::size_t>(state.range(0));
  time_calls(state, n, n * static_cast<std::size_t>(state.range(1)),
             static_cast<std::size_t>(state.range(4)));
}

// Arguments: candidates, judgements in all, goal, limit, and whether each call meets a
// graph just built (0), or the same graph grown by one more answer (1) or by the answer to
// the question it asked last (2), as a view after an answer does: what the candidates alone
// decide was worked out by the calls before.
void BM_MostlyUnjudged(benchmark::State& state) {
  const std::size_t n = static_cast<std::size_t>(state.range(0));
  const Hidden h = make_hidden(n, 1);
  const std::vector<PreferenceEvent> events =
      random_answers(h, static_cast<std::size_t>(state.range(1)) + 64);
  const std::span<const PreferenceEvent> first =
      std::span(events).first(static_cast<std::size_t>(state.range(1)));
  const RankingGoal goals[] = {RankingGoal::rank_all(), RankingGoal::pick_one(),
                               RankingGoal::shortlist(10), RankingGoal::explore()};
  const RankingGoal goal = goals[state.range(2)];
  const auto limit = static_cast<std::uint64_t>(state.range(3));
  const bool grown = state.range(4) != 0;
  const bool asked = state.range(4) == 2;
  GrowingGraph g = *GrowingGraph::build(h.ids, first, Retired{});
  std::vector<Comparison> last;
  if (grown) last = informative_comparisons(g.graph(), goal, limit, Party::owner());
  std::size_t next = first.size();
  for (auto _ : state) {
    state.PauseTiming();
    if (asked && !last.empty()) {
      if (!g.add(answer(h, last.front(), next++), Retired{})) state.SkipWithError("refused");
    } else if (grown) {
      if (!g.add(events[next++], Retired{})) state.SkipWithError("an answer refused");
    } else {
      g = *GrowingGraph::build(h.ids, first, Retired{});
    }
    state.ResumeTiming();
    last = informative_comparisons(g.graph(), goal, limit, Party::owner());
    benchmark::DoNotOptimize(last);
  }
  state.SetLabel(fmt::format("{} components, {}", g.graph().component_count(), token(goal.kind)));
}

BENCHMARK(BM_InformativeComparisons)
    ->ArgNames({"n", "judged_per_candidate", "goal", "limit"})
    ->ArgsProduct({{200, 1000}, {0, 2}, {0, 1, 2, 3}, {1}})
    ->Args({1000, 0, 0, 16})
    ->Unit(benchmark::kMillisecond);
// The decision view's shape: ten answers a candidate on random pairs, one question.
BENCHMARK(BM_InformativeComparisons)
    ->ArgNames({"n", "judged_per_candidate", "goal", "limit"})
    ->ArgsProduct({{1000, 2000, 5000}, {10}, {0, 1, 2, 3}, {1}})
    ->Unit(benchmark::kMillisecond);
// The same sizes before any answer, beside them.
BENCHMARK(BM_InformativeComparisons)
    ->ArgNames({"n", "judged_per_candidate", "goal", "limit"})
    ->ArgsProduct({{2000, 5000}, {0}, {0, 1, 2, 3}, {1}})
    ->Unit(benchmark::kMillisecond);
// Ten thousand candidates: a few calls a goal, each a tenth of a second or so.
BENCHMARK(BM_InformativeComparisons)
    ->ArgNames({"n", "judged_per_candidate", "goal", "limit"})
    ->ArgsProduct({{10000}, {0, 10}, {0, 1, 2, 3}, {1}})
    ->Iterations(5)
    ->Unit(benchmark::kMillisecond);

BENCHMARK(BM_BesideUnjudged)
    ->ArgNames({"n", "judged_per_candidate", "goal", "limit", "unjudged"})
    ->ArgsProduct({{10000}, {10}, {0}, {1}, {1, 2}})
    ->Iterations(5)
    ->Unit(benchmark::kMillisecond);

// A hundred thousand candidates, before any answer and after a few hundred: nearly all of
// them one class standing alone, whose first pairs by hash are the searches' longest part.
BENCHMARK(BM_MostlyUnjudged)
    ->ArgNames({"n", "judged", "goal", "limit", "grown"})
    ->ArgsProduct({{100000}, {0, 300}, {0, 1, 2}, {1}, {0, 1}})
    ->Iterations(5)
    ->Unit(benchmark::kMillisecond);
// The shortlist's own questions answered one after another: each takes its pair out of what
// the graph keeps, which is searched for again, twice as far, once used up.
BENCHMARK(BM_MostlyUnjudged)
    ->ArgNames({"n", "judged", "goal", "limit", "grown"})
    ->Args({100000, 0, 2, 1, 2})
    ->Iterations(600)
    ->Unit(benchmark::kMillisecond);

// One cross-check choice: a graph build and a ranking for every inferred pair the goal
// test keeps. Arguments: candidates, judgements as a multiple of the candidates, goal.
void BM_NextCrosscheck(benchmark::State& state) {
  const std::size_t n = static_cast<std::size_t>(state.range(0));
  const Hidden h = make_hidden(n, 1);
  std::vector<PreferenceEvent> events;
  SplitMix rng{n};
  for (std::size_t k = 0; k < n * static_cast<std::size_t>(state.range(1)); ++k) {
    const std::size_t a = rng.below(n);
    std::size_t b = rng.below(n - 1);
    if (b >= a) ++b;
    const auto [lo, hi] = std::minmax(h.ids[a], h.ids[b]);
    events.push_back(answer(h, Comparison{lo, hi, ComparisonReason::UNEXPLORED, 0}, k));
  }
  const RankingGoal goal = state.range(2) == 0 ? RankingGoal::rank_all() : RankingGoal::pick_one();
  for (auto _ : state) {
    benchmark::DoNotOptimize(crosscheck::next_crosscheck(h.ids, events, Retired{}, goal));
  }
  state.SetLabel(std::string(token(goal.kind)));
}

BENCHMARK(BM_NextCrosscheck)
    ->ArgNames({"n", "judged_per_candidate", "goal"})
    ->ArgsProduct({{50, 200}, {2}, {0, 1}})
    ->Unit(benchmark::kMillisecond);

}  // namespace

int main(int argc, char** argv) {
  print_simulation();
  print_plain_rule_estimate();
  benchmark::Initialize(&argc, argv);
  benchmark::RunSpecifiedBenchmarks();
  benchmark::Shutdown();
  return 0;
}
