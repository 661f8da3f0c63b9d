// What every "next" a host answers pays at the desk: one hand-out at a desk that already has
// sixteen leases out, on a 1,000-candidate decision with 3,000 judgements from a hidden
// order. Each iteration hands a lease out and takes it back, so the desk stays at sixteen.
#include <benchmark/benchmark.h>

#include <fmt/format.h>

#include "bench/split_mix.hpp"
#include "comparators/desk.hpp"
#include "kernel/event.hpp"
#include "kernel/graph.hpp"

namespace {

using namespace parimonde;
using kernel::CandidateId;

struct Fixture {
  std::vector<CandidateId> ids;
  std::vector<kernel::PreferenceEvent> events;
};

Fixture decision(std::size_t n, std::size_t answers) {
  bench::SplitMix rng{20261227};
  Fixture f;
  for (std::size_t k = 0; k < n; ++k) f.ids.emplace_back(fmt::format("cand-{:06}", k));
  for (std::size_t k = 0; k < answers; ++k) {
    const std::size_t a = rng.below(n);
    std::size_t b = rng.below(n);
    if (a == b) b = (b + 1) % n;
    kernel::PreferenceEvent e;
    e.id = kernel::EventId(fmt::format("ev-{:06}", k));
    e.left = f.ids[a];
    e.right = f.ids[b];
    e.outcome = kernel::Outcome::preferred(a < b ? f.ids[a] : f.ids[b]);  // the hidden order is the index
    f.events.push_back(std::move(e));
  }
  return f;
}

void BM_HandOutWithSixteenOut(benchmark::State& state) {
  const Fixture f = decision(1000, 3000);
  auto graph = kernel::PreferenceGraph::build_inner(f.ids, f.events, {});
  if (!graph) {
    state.SkipWithError("the graph did not build");
    return;
  }
  const auto goal = kernel::RankingGoal::rank_all();
  comparators::Desk desk;
  for (int j = 0; j < 5; ++j)
    desk.register_judge({fmt::format("j{}", j), fmt::format("Judge {}", j), comparators::JudgeKind::Person,
                         {comparators::Sense::Text}, 16});
  for (int k = 0; k < 16; ++k)
    (void)desk.hand_out(*graph, goal, fmt::format("j{}", k % 4), "q", 1, {comparators::Sense::Text});
  if (desk.leases.size() != 16) {
    state.SkipWithError("the desk did not fill");
    return;
  }
  for (auto _ : state) {
    auto lease = desk.hand_out(*graph, goal, "j4", "q", 1, {comparators::Sense::Text});
    benchmark::DoNotOptimize(lease);
    if (lease) desk.release(lease->id);
  }
}
BENCHMARK(BM_HandOutWithSixteenOut)->Unit(benchmark::kMicrosecond);

}  // namespace

BENCHMARK_MAIN();
