// What every "next" a host answers pays at the desk: one hand-out at a desk that already has
// sixteen leases out, on a 1,000-candidate decision with 3,000 judgements from a hidden
// order, searched afresh, and read from the list kept of an earlier search on the same
// shared graph. Each iteration hands a lease out and takes it back, so the desk stays at
// sixteen.
#include <memory>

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

// `shared`: over one shared graph, so that every hand-out but the first reads the kept list.
void hand_outs(benchmark::State& state, bool shared) {
  const Fixture f = decision(1000, 3000);
  auto built = kernel::PreferenceGraph::build_inner(f.ids, f.events, {});
  if (!built) {
    state.SkipWithError("the graph did not build");
    return;
  }
  const auto graph = std::make_shared<const kernel::PreferenceGraph>(std::move(*built));
  const auto goal = kernel::RankingGoal::rank_all();
  comparators::Desk desk;
  const auto hand_out = [&](const std::string& judge) {
    return shared ? desk.hand_out(graph, {1, 0}, goal, judge, "q", 1, {comparators::Sense::Text})
                  : desk.hand_out(*graph, goal, judge, "q", 1, {comparators::Sense::Text});
  };
  for (int j = 0; j < 5; ++j)
    desk.register_judge({fmt::format("j{}", j), fmt::format("Judge {}", j), comparators::JudgeKind::Person,
                         {comparators::Sense::Text}, 16});
  for (int k = 0; k < 16; ++k) (void)hand_out(fmt::format("j{}", k % 4));
  if (desk.leases.size() != 16) {
    state.SkipWithError("the desk did not fill");
    return;
  }
  for (auto _ : state) {
    auto lease = hand_out("j4");
    benchmark::DoNotOptimize(lease);
    if (lease) desk.release(lease->id);
  }
}

void BM_HandOutWithSixteenOut(benchmark::State& state) { hand_outs(state, false); }
BENCHMARK(BM_HandOutWithSixteenOut)->Unit(benchmark::kMicrosecond);

void BM_HandOutFromTheKeptList(benchmark::State& state) { hand_outs(state, true); }
BENCHMARK(BM_HandOutFromTheKeptList)->Unit(benchmark::kMicrosecond);

}  // namespace

BENCHMARK_MAIN();
