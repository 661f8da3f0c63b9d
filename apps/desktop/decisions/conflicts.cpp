#include "apps/desktop/decisions/conflicts.hpp"

#include "kernel/graph.hpp"
#include "store/candidates.hpp"
#include "store/history.hpp"

namespace parimonde::desktop::decisions {

Result<std::vector<kernel::Conflict>> historical_conflicts(GuardedStore& store,
                                                           std::string_view decision) {
  auto workspace = TRY(store.lock());
  const auto candidates = TRY(store::Candidates(*workspace).candidate_ids(decision));
  const auto events = TRY(store::History(*workspace).load_events(decision));
  const auto retired = TRY(store::History(*workspace).retired_events(decision));
  auto graph = kernel::PreferenceGraph::build_history(candidates, events, retired);
  // A live event the kernel refuses is a fault of the stored history, worded as such.
  if (!graph) return std::unexpected(store::StoreError(std::move(graph.error())));
  return graph->conflicts();
}

}  // namespace parimonde::desktop::decisions
