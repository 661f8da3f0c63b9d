#include "apps/desktop/hosting/reading.hpp"

#include <fmt/format.h>

#include "comparators/compose.hpp"
#include "store/candidates.hpp"
#include "store/decisions.hpp"
#include "store/history.hpp"

namespace parimonde::desktop::hosting {

comparators::serve::Reply refused(std::string_view sentence) {
  return comparators::serve::Reply{comparators::serve::Reply::Refused{std::string(sentence)}};
}

std::string broken(const network::host::PoisonedLock& lock) {
  return fmt::format("this host failed inside, and its lock \"{}\" can no longer be trusted",
                     lock.name);
}

std::optional<network::host::Question> asking(store::Store& store, std::string_view decision,
                                              std::string_view offered_name) {
  auto criterion = store::Decisions(store).decision_criterion(decision);
  if (!criterion) return std::nullopt;
  return network::host::Question{criterion->text.value_or(std::string(offered_name)),
                                 criterion->version};
}

store::Result<kernel::PreferenceGraph> layer_graph(store::Store& store, std::string_view decision,
                                                   std::string_view layer) {
  const auto active = TRY(store::Candidates(store).active_candidate_ids(decision));
  store::History history(store);
  const auto retired = TRY(history.retired_events(decision));
  const auto events = TRY(history.load_events(decision));
  auto layers = TRY(comparators::compose::layer_graphs(active, events, retired));
  if (const auto it = layers.find(std::string(layer)); it != layers.end())
    return std::move(it->second.graph);
  return TRY(kernel::PreferenceGraph::build_inner(active, {}, retired));
}

}  // namespace parimonde::desktop::hosting
