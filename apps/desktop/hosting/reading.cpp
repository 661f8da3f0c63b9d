/*
 * Reads from the store what answering a judge needs, and words the replies that turn one away.
 * `asking` and `layering` reduce a failure to none, so their callers learn that it failed but not
 * why. A `Layering` owns its candidates, filter and graphs, so `graph_of` works without going back
 * to the store.
 */
#include "apps/desktop/hosting/reading.hpp"

#include <fmt/format.h>

#include "apps/desktop/composing/layered.hpp"
#include "store/decisions.hpp"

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
  // A criterion without text asks under the offered name, still with the criterion's own version.
  return network::host::Question{criterion->text.value_or(std::string(offered_name)),
                                 criterion->version};
}

kernel::Result<kernel::PreferenceGraph> Layering::graph_of(std::string_view layer) const {
  if (const auto it = layers.find(std::string(layer)); it != layers.end()) return it->second.graph;
  // A layer without judgements gets a graph of the active candidates and no events, built anew on
  // each call.
  return kernel::PreferenceGraph::build_inner(active, {}, retired);
}

std::optional<Layering> layering(store::Store& store, std::string_view decision) {
  auto gathered = composing::gather(store, decision);
  if (!gathered) return std::nullopt;
  auto layers = comparators::compose::layer_graphs(gathered->active, gathered->events,
                                                   gathered->retired);
  // One refused layer leaves no layering at all, even for the others.
  if (!layers) return std::nullopt;
  return Layering{std::move(gathered->goal), std::move(gathered->active),
                  std::move(gathered->retired), std::move(*layers)};
}

}  // namespace parimonde::desktop::hosting
