#include "apps/desktop/hosting/kept.hpp"

#include <algorithm>
#include <functional>
#include <map>
#include <string>
#include <utility>
#include <vector>

#include "comparators/compose.hpp"
#include "store/candidates.hpp"
#include "store/history.hpp"

namespace parimonde::desktop::hosting {

namespace {

struct Layer {
  std::vector<kernel::PreferenceEvent> events;  // in recording order, as layer_graphs groups them
  Graph graph;                                  // none until built again after a verdict
};

// One decision as it was read, and the verdicts recorded since.
struct Reading {
  std::vector<kernel::CandidateId> active;  // in the order read: the graphs are built over it
  std::vector<kernel::CandidateId> sorted;  // the same, to look up
  kernel::Retired retired;
  std::map<std::string, Layer, std::less<>> layers;  // the judged ones, by name
  Graph unjudged;                                     // once built
  // The kernel refused a layer: that is every layer's answer until the decision is read again.
  std::optional<store::StoreError> refused;

  // Builds every layer left unbuilt, in name order as a fresh reading would, up to the
  // first refusal.
  void build() {
    if (refused) return;
    for (auto& [name, layer] : layers) {
      if (layer.graph) continue;
      auto built = kernel::PreferenceGraph::build_inner(active, layer.events, retired);
      if (!built) {
        refused = store::StoreError(std::move(built.error()));
        return;
      }
      layer.graph = std::make_shared<const kernel::PreferenceGraph>(std::move(*built));
    }
  }
};

// Kept with the connection, so that a store opened afresh starts with nothing kept.
struct Kept {
  std::optional<store::Mark> mark;  // of everything in `decisions`
  std::map<std::string, Reading, std::less<>> decisions;

  void forget() {
    mark.reset();
    decisions.clear();
  }
};

Kept& kept_of(store::Store& store) { return store.connection().kept<Kept>(); }

store::Result<Reading> read(store::Store& store, std::string_view decision) {
  Reading r;
  r.active = TRY(store::Candidates(store).active_candidate_ids(decision));
  store::History history(store);
  r.retired = TRY(history.retired_events(decision));
  const auto events = TRY(history.load_events(decision));
  r.sorted = r.active;
  std::ranges::sort(r.sorted);
  auto layers = comparators::compose::layer_graphs(r.active, events, r.retired);
  if (!layers) {
    r.refused = store::StoreError(std::move(layers.error()));
    return r;
  }
  for (auto& [name, layer] : *layers)
    r.layers.emplace(name,
                     Layer{std::move(layer.events),
                           std::make_shared<const kernel::PreferenceGraph>(std::move(layer.graph))});
  return r;
}

}  // namespace

store::Result<Graph> kept_layer_graph(store::Store& store, std::string_view decision,
                                      std::string_view layer) {
  Kept& kept = kept_of(store);
  const store::Mark now = TRY(store::Changes(store).mark());
  if (kept.mark != now) {
    kept.forget();
    kept.mark = now;
  }
  auto found = kept.decisions.find(decision);
  if (found == kept.decisions.end()) {
    // A failed read keeps nothing: the next ask reads again, as it would have.
    found = kept.decisions.emplace(std::string(decision), TRY(read(store, decision))).first;
  }
  Reading& r = found->second;
  r.build();
  if (r.refused) return std::unexpected(*r.refused);
  if (const auto it = r.layers.find(layer); it != r.layers.end()) return it->second.graph;
  if (!r.unjudged)
    r.unjudged = std::make_shared<const kernel::PreferenceGraph>(
        TRY(kernel::PreferenceGraph::build_inner(r.active, {}, r.retired)));
  return r.unjudged;
}

void kept_recorded(store::Store& store, std::string_view decision, std::string_view layer,
                   const kernel::PreferenceEvent& event, const std::optional<store::Mark>& before) {
  Kept& kept = kept_of(store);
  const auto now = store::Changes(store).mark();
  if (!before || !now || kept.mark != before) {
    kept.forget();
    return;
  }
  kept.mark = *now;  // the other decisions kept stay as they are: the commit was this one's
  const auto found = kept.decisions.find(decision);
  if (found == kept.decisions.end()) return;
  if (found->second.refused) {
    kept.decisions.erase(found);
    return;
  }
  Reading& r = found->second;
  const auto listed = [&](const kernel::CandidateId& id) {
    return std::ranges::binary_search(r.sorted, id);
  };
  // A pair outside the active candidates takes no part in any layer's graph.
  if (!listed(event.left) || !listed(event.right)) return;
  Layer& into = r.layers[std::string(layer)];
  into.events.push_back(event);
  into.graph.reset();
}

}  // namespace parimonde::desktop::hosting
