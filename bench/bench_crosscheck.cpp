// One cross-check choice: the plain search (a graph build and a ranking per tested pair)
// beside the search over the built graph, for every goal.
//
// The decision: n candidates with a hidden order and `per` * n answers on random pairs,
// each answered from that order. A splitmix64 generator makes the inputs the same on
// every machine. Arguments: candidates, answers per candidate, goal (pick_one, shortlist
// of 10, rank_all).
#include <benchmark/benchmark.h>

#include <algorithm>
#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include <fmt/format.h>

#include "bench/split_mix.hpp"
#include "kernel/crosscheck.hpp"
#include "kernel/crosscheck_search.hpp"
#include "kernel/graph.hpp"
#include "kernel/ranking.hpp"

namespace {

using namespace parimonde::kernel;

using parimonde::bench::SplitMix;

struct Decision {
  std::vector<CandidateId> ids;
  std::vector<PreferenceEvent> events;
};

Decision decision(std::size_t n, std::size_t judged_per_candidate) {
  SplitMix rng{n * 7919 + judged_per_candidate};
  Decision d;
  for (std::size_t k = 0; k < n; ++k)
    d.ids.emplace_back(fmt::format("cand-{:08x}-{:04x}", rng.next() >> 32, k));
  // Position in the list is the hidden rank.
  for (std::size_t k = 0; k < n * judged_per_candidate; ++k) {
    const std::size_t a = rng.below(n);
    std::size_t b = rng.below(n - 1);
    if (b >= a) ++b;
    PreferenceEvent e;
    e.id = EventId(fmt::format("ev-{:06}", k));
    e.left = d.ids[std::min(a, b)];
    e.right = d.ids[std::max(a, b)];
    e.outcome = Outcome::preferred(d.ids[std::min(a, b)]);
    d.events.push_back(std::move(e));
  }
  return d;
}

RankingGoal goal_of(std::int64_t g) {
  switch (g) {
    case 0:
      return RankingGoal::pick_one();
    case 1:
      return RankingGoal::shortlist(10);
    case 2:
      return RankingGoal::rank_all();
    default:
      return RankingGoal::explore();
  }
}

void BM_Plain(benchmark::State& state) {
  const Decision d = decision(state.range(0), state.range(1));
  const RankingGoal goal = goal_of(state.range(2));
  for (auto _ : state)
    benchmark::DoNotOptimize(crosscheck::next_crosscheck(d.ids, d.events, Retired{}, goal));
  state.SetLabel(std::string(token(goal.kind)));
}

// A search of a graph not met before: what the view pays after a judgement.
void BM_OverBuiltGraph(benchmark::State& state) {
  const Decision d = decision(state.range(0), state.range(1));
  const RankingGoal goal = goal_of(state.range(2));
  const PreferenceGraph g = *PreferenceGraph::build_inner(d.ids, d.events, Retired{});
  for (auto _ : state) benchmark::DoNotOptimize(crosscheck::search_crosscheck(g, goal));
  state.SetLabel(std::string(token(goal.kind)));
}

// The same graph asked again, as a view rebuilt without a new judgement asks it: the kept
// answer, after comparing its key.
void BM_SameGraphAgain(benchmark::State& state) {
  const Decision d = decision(state.range(0), state.range(1));
  const RankingGoal goal = goal_of(state.range(2));
  const PreferenceGraph g = *PreferenceGraph::build_inner(d.ids, d.events, Retired{});
  benchmark::DoNotOptimize(crosscheck::next_crosscheck(g, goal));
  for (auto _ : state) benchmark::DoNotOptimize(crosscheck::next_crosscheck(g, goal));
  state.SetLabel(std::string(token(goal.kind)));
}

// What the plain search pays for each pair it tests: a build and a ranking with one made-up
// answer added. Its whole cost is this times the "pairs" counter, the inferred pairs that
// pass the goal's test (far too many at 5,000 candidates to time the plain search itself).
void BM_PlainPerPair(benchmark::State& state) {
  const Decision d = decision(state.range(0), state.range(1));
  const RankingGoal goal = goal_of(state.range(2));
  const PreferenceGraph g = *PreferenceGraph::build_inner(d.ids, d.events, Retired{});
  std::size_t pairs = 0;
  std::optional<std::pair<Index, Index>> first;
  for (Index i = 0; i < g.size(); ++i) {
    const std::uint64_t ai = g.above_count()[g.component()[i]];
    for (Index j = i + 1; j < g.size(); ++j) {
      const Relation rel = g.relation_by_index(i, j);
      if ((rel.code != Relation::GREATER && rel.code != Relation::LESS) || !rel.is_inferred())
        continue;
      const std::uint64_t aj = g.above_count()[g.component()[j]];
      const auto near = [&](Index c) {
        const std::uint64_t a = g.above_count()[g.component()[c]];
        return a <= goal.k && a + g.component_size()[g.component()[c]] + 1 >= goal.k;
      };
      const bool kept = goal.kind == RankingGoal::Kind::PickOne   ? ai == 0 || aj == 0
                        : goal.kind == RankingGoal::Kind::Shortlist ? near(i) || near(j)
                                                                    : (ai > aj ? ai - aj : aj - ai) <= 2;
      if (!kept) continue;
      ++pairs;
      if (!first) first.emplace(i, j);
    }
  }
  std::vector<PreferenceEvent> events = d.events;
  PreferenceEvent hypothesis;
  hypothesis.id = EventId("crosscheck-hypothesis");
  if (first) {
    hypothesis.left = g.candidates()[first->first];
    hypothesis.right = g.candidates()[first->second];
    hypothesis.outcome = Outcome::preferred(g.candidates()[first->second]);
    events.push_back(hypothesis);
  }
  for (auto _ : state) {
    auto contrary = PreferenceGraph::build_inner(d.ids, events, Retired{});
    benchmark::DoNotOptimize(rank(*contrary, goal));
  }
  state.counters["pairs"] = static_cast<double>(pairs);
  state.SetLabel(std::string(token(goal.kind)));
}

// The build the view makes anyway, for scale.
void BM_Build(benchmark::State& state) {
  const Decision d = decision(state.range(0), state.range(1));
  for (auto _ : state)
    benchmark::DoNotOptimize(PreferenceGraph::build_inner(d.ids, d.events, Retired{}));
}

// The plain search takes seconds at 200 candidates already (one build per tested pair),
// so it runs once per case.
BENCHMARK(BM_Plain)
    ->ArgNames({"n", "per", "goal"})
    ->ArgsProduct({{100, 200}, {10}, {0, 1, 2}})
    ->Iterations(1)
    ->Unit(benchmark::kMillisecond);
BENCHMARK(BM_OverBuiltGraph)
    ->ArgNames({"n", "per", "goal"})
    ->ArgsProduct({{100, 200, 1000, 5000, 10000}, {10}, {0, 1, 2}})
    ->Unit(benchmark::kMillisecond);
BENCHMARK(BM_PlainPerPair)
    ->ArgNames({"n", "per", "goal"})
    ->ArgsProduct({{1000, 5000}, {10}, {0, 1, 2}})
    ->Unit(benchmark::kMillisecond);
BENCHMARK(BM_SameGraphAgain)
    ->ArgNames({"n", "per", "goal"})
    ->ArgsProduct({{1000, 5000, 10000}, {10}, {0, 1, 2}})
    ->Unit(benchmark::kMillisecond);
BENCHMARK(BM_Build)
    ->ArgNames({"n", "per"})
    ->ArgsProduct({{100, 1000, 5000}, {10}})
    ->Unit(benchmark::kMillisecond);

}  // namespace

BENCHMARK_MAIN();
