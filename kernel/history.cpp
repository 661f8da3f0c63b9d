#include <vector>

#include "kernel/graph.hpp"

namespace parimonde::kernel {

Result<PreferenceGraph> PreferenceGraph::build_history(std::span<const CandidateId> candidates,
                                                       std::span<const PreferenceEvent> events,
                                                       const Retired& retired) {
  // Positions in the given list: enough to check an event; a repeated id fails the build.
  CandidateIndex positions;
  for (std::size_t i = 0; i < candidates.size(); ++i)
    positions.emplace(candidates[i], static_cast<Index>(i));

  std::vector<PreferenceEvent> kept;
  kept.reserve(events.size());
  for (const PreferenceEvent& e : events) {
    if (!retired.is_retired(e.id) || checked(e, positions)) kept.push_back(e);
  }
  return build_inner(candidates, kept, Retired{});
}

}  // namespace parimonde::kernel
