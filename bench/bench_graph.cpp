// Building the preference graph of a decision: n candidates, 10 judgements per
// candidate between random pairs, judged against a hidden order (ties only between
// neighbours of it). "consistent" rarely contradicts that order; "noisy" reverses one
// preference in twenty, so cycles form and components grow; "ordered" is the decision view
// bench's: every judgement a preference between a random pair, as the hidden order gives it,
// so nearly every candidate stands above or below most others. "Grow" adds the last tenth of
// the judgements one at a time to a graph built of the others, the time given per judgement.
#include <benchmark/benchmark.h>

#include <algorithm>
#include <cstdint>
#include <random>
#include <string>
#include <vector>

#include <fmt/format.h>

#include "bench/hidden_order.hpp"
#include "bench/split_mix.hpp"
#include "kernel/graph.hpp"

namespace {

using namespace parimonde::kernel;

struct Decision {
  std::vector<CandidateId> candidates;
  std::vector<PreferenceEvent> events;
};

enum class Shape { Consistent, Noisy, Ordered };

Decision ordered_decision(std::size_t n) {
  parimonde::bench::SplitMix rng{n * 7919};
  Decision d;
  std::vector<std::string> ids;
  for (std::size_t k = 0; k < n; ++k)
    ids.push_back(fmt::format("cand-{:08x}-{:04x}", rng.next() >> 32, k));
  for (const std::string& id : ids) d.candidates.emplace_back(id);
  for (std::size_t k = 0; k < 10 * n; ++k)
    d.events.push_back(parimonde::bench::hidden_order_answer(rng, ids, fmt::format("ev-{:06}", k)));
  return d;
}

Decision make_decision(std::size_t n, Shape shape) {
  if (shape == Shape::Ordered) return ordered_decision(n);
  const bool noisy = shape == Shape::Noisy;
  std::mt19937_64 rng(n * 2 + noisy);
  Decision d;
  // Ids shaped like the program's: a prefix and a hyphenated UUID.
  auto uuid = [&] {
    return fmt::format("{:08x}-{:04x}-4{:03x}-{:04x}-{:012x}", rng() >> 32, rng() >> 48,
                       rng() >> 52, rng() >> 48, rng() >> 16);
  };
  for (std::size_t k = 0; k < n; ++k) d.candidates.emplace_back("cand-" + uuid());
  std::vector<std::size_t> rank(n);  // hidden order: lower rank is better
  for (std::size_t k = 0; k < n; ++k) rank[k] = k;
  std::shuffle(rank.begin(), rank.end(), rng);
  std::vector<std::size_t> by_rank(n);
  for (std::size_t k = 0; k < n; ++k) by_rank[rank[k]] = k;
  std::uniform_int_distribution<std::size_t> pick(0, n - 1);
  std::uniform_int_distribution<int> percent(0, 99);
  for (std::size_t k = 0; k < 10 * n; ++k) {
    const int roll = percent(rng);
    const std::size_t i = pick(rng);
    std::size_t j = pick(rng);
    // Ties are judged between neighbours of the hidden order, where they are plausible.
    if (roll < 5) j = by_rank[(rank[i] + 1) % n];
    while (j == i) j = pick(rng);
    PreferenceEvent e;
    e.id = EventId("ev-" + uuid());
    e.left = d.candidates[i];
    e.right = d.candidates[j];
    const bool left_better = rank[i] < rank[j];
    if (roll < 5) {
      e.outcome = Outcome::tie();
    } else if (roll < 10) {
      e.outcome = Outcome::skip();
    } else {
      const bool reversed = noisy && roll < 15;
      e.outcome = Outcome::preferred(left_better != reversed ? e.left : e.right);
    }
    if (percent(rng) < 20) e.attribution = Attribution{"judge-1", 1, {"TEXT"}};
    d.events.push_back(std::move(e));
  }
  return d;
}

void build(benchmark::State& state, Shape shape) {
  const Decision d = make_decision(static_cast<std::size_t>(state.range(0)), shape);
  const Retired none;
  std::size_t components = 0;
  std::size_t conflicts = 0;
  for (auto _ : state) {
    auto g = PreferenceGraph::build_inner(d.candidates, d.events, none);
    benchmark::DoNotOptimize(g);
    components = g->component_count();
    conflicts = g->conflicts().size();
  }
  state.counters["events"] = static_cast<double>(d.events.size());
  state.counters["components"] = static_cast<double>(components);
  state.counters["conflicts"] = static_cast<double>(conflicts);
}

// As the store builds it: borrowed events, each with where its candidates stand.
void BM_BuildOrderedPlaced(benchmark::State& state) {
  const Decision d = make_decision(static_cast<std::size_t>(state.range(0)), Shape::Ordered);
  const Retired none;
  std::vector<CandidateId> sorted = d.candidates;
  std::sort(sorted.begin(), sorted.end());
  const auto place = [&](const CandidateId& id) {
    return static_cast<Index>(std::lower_bound(sorted.begin(), sorted.end(), id) - sorted.begin());
  };
  std::vector<BorrowedEvent> events;
  std::vector<IndexPair> places;
  for (const PreferenceEvent& e : d.events) {
    events.push_back(borrowed(e));
    places.emplace_back(place(e.left), place(e.right));
  }
  for (auto _ : state) {
    auto g = GrowingGraph::build_placed(sorted, events, places, none);
    benchmark::DoNotOptimize(g);
  }
}

void grow(benchmark::State& state, Shape shape) {
  const Decision d = make_decision(static_cast<std::size_t>(state.range(0)), shape);
  const Retired none;
  const std::size_t kept = d.events.size() - d.events.size() / 10;
  const std::span<const PreferenceEvent> first(d.events.data(), kept);
  for (auto _ : state) {
    // Built for each run: a copy would share the graph until its first addition copied it.
    state.PauseTiming();
    GrowingGraph g = *GrowingGraph::build(d.candidates, first, none);
    state.ResumeTiming();
    for (std::size_t k = kept; k < d.events.size(); ++k) (void)g.add(d.events[k], none);
    benchmark::DoNotOptimize(g);
  }
  state.SetItemsProcessed(static_cast<std::int64_t>(state.iterations()) *
                          static_cast<std::int64_t>(d.events.size() - kept));
}

void BM_BuildConsistent(benchmark::State& state) { build(state, Shape::Consistent); }
void BM_BuildNoisy(benchmark::State& state) { build(state, Shape::Noisy); }
void BM_BuildOrdered(benchmark::State& state) { build(state, Shape::Ordered); }
void BM_GrowConsistent(benchmark::State& state) { grow(state, Shape::Consistent); }
void BM_GrowNoisy(benchmark::State& state) { grow(state, Shape::Noisy); }
void BM_GrowOrdered(benchmark::State& state) { grow(state, Shape::Ordered); }

BENCHMARK(BM_BuildConsistent)
    ->Arg(100)
    ->Arg(200)
    ->Arg(1000)
    ->Arg(5000)
    ->Arg(10000)
    ->Unit(benchmark::kMillisecond);
BENCHMARK(BM_BuildNoisy)
    ->Arg(100)
    ->Arg(200)
    ->Arg(1000)
    ->Arg(5000)
    ->Arg(10000)
    ->Unit(benchmark::kMillisecond);
BENCHMARK(BM_BuildOrdered)->Arg(1000)->Arg(5000)->Arg(10000)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_BuildOrderedPlaced)->Arg(10000)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_GrowConsistent)->Arg(100)->Arg(200)->Arg(1000)->Arg(5000)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_GrowNoisy)->Arg(100)->Arg(200)->Arg(1000)->Arg(5000)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_GrowOrdered)->Arg(1000)->Arg(2000)->Unit(benchmark::kMillisecond);

}  // namespace

BENCHMARK_MAIN();
