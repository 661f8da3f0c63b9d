// An answer from the benchmarks' hidden order, in which a candidate's place in `ids` is its
// rank: a random pair, the one placed first preferred. `prefix` is the decision's own part
// of every id, where one list of ids serves several decisions.
#pragma once

#include <string>
#include <string_view>
#include <vector>

#include "bench/split_mix.hpp"
#include "kernel/event.hpp"

namespace parimonde::bench {

inline kernel::PreferenceEvent hidden_order_answer(SplitMix& rng,
                                                   const std::vector<std::string>& ids,
                                                   std::string id, std::string_view prefix = {}) {
  const auto [lo, hi] = rng.ordered_pair(ids.size());
  kernel::PreferenceEvent e;
  e.id = kernel::EventId(std::move(id));
  e.left = kernel::CandidateId(std::string(prefix) + ids[lo]);
  e.right = kernel::CandidateId(std::string(prefix) + ids[hi]);
  e.outcome = kernel::Outcome::preferred(e.left);
  return e;
}

}  // namespace parimonde::bench
