#include "apps/desktop/hosting/kept.hpp"

#include <algorithm>
#include <functional>
#include <map>
#include <string>
#include <utility>
#include <vector>

#include "apps/desktop/hosting/reading.hpp"
#include "comparators/compose.hpp"
#include "store/answers.hpp"
#include "store/candidates.hpp"
#include "store/history.hpp"

namespace parimonde::desktop::hosting {

using Events = std::vector<kernel::PreferenceEvent>;

struct KeptLayer {
  // In recording order, as layer_graphs groups them. Shared with a recording growing without
  // the lock, so it is copied before it grows while one still holds it.
  std::shared_ptr<Events> events;
  Graph graph;                                  // as read, until a verdict joins the layer
  // From the first verdict on, grown by each. Shared with the graphs handed out, so it is
  // copied before it grows while one is still held.
  std::shared_ptr<kernel::GrowingGraph> growing;

  Graph current() const { return growing ? Graph(growing, &growing->graph()) : graph; }
};

// One decision as it was read, and the verdicts recorded since.
struct KeptDecision {
  // In the order read: the graphs are built over it.
  std::shared_ptr<const std::vector<kernel::CandidateId>> active;
  std::vector<kernel::CandidateId> sorted;  // the same, to look up
  kernel::Retired retired;
  std::map<std::string, KeptLayer, std::less<>> layers;  // the judged ones, by name
  Graph unjudged;                                        // once built
  // The kernel refused a layer: that is every layer's answer until the decision is read again.
  std::optional<store::StoreError> refused;

  // The layer with the event after its others; a refusal is every layer's, as a fresh
  // reading would find it. `grown`, when given, is the layer's graph grown by the event
  // already, or its refusal; the graphs it replaces go to `replaced`.
  void add(const std::string& name, const kernel::PreferenceEvent& event,
           std::optional<store::Result<kernel::GrowingGraph>> grown = std::nullopt,
           std::vector<std::shared_ptr<const void>>* replaced = nullptr) {
    KeptLayer& layer = layers[name];
    if (!layer.events)
      layer.events = std::make_shared<Events>();
    else if (layer.events.use_count() > 1)
      layer.events = std::make_shared<Events>(*layer.events);
    layer.events->push_back(event);
    if (grown) {
      if (!*grown) {
        refused = std::move(grown->error());
        return;
      }
      replaced->push_back(std::move(layer.growing));
      replaced->push_back(std::move(layer.graph));
      layer.growing = std::make_shared<kernel::GrowingGraph>(std::move(**grown));
      layer.graph.reset();
      return;
    }
    if (!layer.growing) {
      auto built = kernel::GrowingGraph::build(*active, *layer.events, retired);
      if (!built) {
        refused = store::StoreError(std::move(built.error()));
        return;
      }
      layer.growing = std::make_shared<kernel::GrowingGraph>(std::move(*built));
      layer.graph.reset();
      return;
    }
    if (layer.growing.use_count() > 1)
      layer.growing = std::make_shared<kernel::GrowingGraph>(*layer.growing);
    if (auto added = layer.growing->add(event, retired); !added)
      refused = store::StoreError(std::move(added.error()));
  }
};

namespace {

// Kept with the connection, so that a store opened afresh starts with nothing kept.
struct Kept {
  std::optional<store::Mark> mark;  // of everything in `decisions`
  std::map<std::string, KeptDecision, std::less<>> decisions;

  void forget() {
    mark.reset();
    decisions.clear();
  }
};

Kept& kept_of(store::Store& store) { return store.connection().kept<Kept>(); }

// What a decision is read as under the lock: its events are made and its graphs built from
// it after.
struct Read {
  KeptDecision decision;  // its candidates and filter
  store::event_rows::StoredRows events;
};

store::Result<Read> read_only(store::Store& store, std::string_view decision) {
  Read r;
  r.decision.active = std::make_shared<const std::vector<kernel::CandidateId>>(
      TRY(store::Candidates(store).active_candidate_ids(decision)));
  store::History history(store);
  r.decision.retired = TRY(history.retired_events(decision));
  r.events = TRY(history.stored_events(decision));
  return r;
}

// Fails as the events do not read.
store::Result<KeptDecision> built(Read read) {
  const Events events = TRY(read.events.events());
  KeptDecision& r = read.decision;
  r.sorted = *r.active;
  std::ranges::sort(r.sorted);
  auto layers = comparators::compose::layer_graphs(*r.active, events, r.retired);
  if (!layers) {
    r.refused = store::StoreError(std::move(layers.error()));
    return std::move(r);
  }
  for (auto& [name, layer] : *layers)
    r.layers.emplace(
        name, KeptLayer{std::make_shared<Events>(std::move(layer.events)),
                        std::make_shared<const kernel::PreferenceGraph>(std::move(layer.graph)),
                        nullptr});
  return std::move(r);
}

store::Result<KeptDecision> read(store::Store& store, std::string_view decision) {
  return built(TRY(read_only(store, decision)));
}

}  // namespace

store::Result<Graph> kept_layer_graph(store::Store& store, std::string_view decision,
                                      std::string_view layer) {
  Kept& kept = kept_of(store);
  const auto now = store::Changes(store).mark();
  if (!now) {
    // Nothing can be known kept: read as if nothing were.
    kept.forget();
    return std::make_shared<const kernel::PreferenceGraph>(
        TRY(layer_graph(store, decision, layer)));
  }
  if (kept.mark != *now) {
    kept.forget();
    kept.mark = *now;
  }
  auto found = kept.decisions.find(decision);
  if (found == kept.decisions.end()) {
    // A failed read keeps nothing: the next ask reads again, as it would have.
    found = kept.decisions.emplace(std::string(decision), TRY(read(store, decision))).first;
  }
  KeptDecision& r = found->second;
  if (r.refused) return std::unexpected(*r.refused);
  if (const auto it = r.layers.find(layer); it != r.layers.end()) return it->second.current();
  if (!r.unjudged)
    r.unjudged = std::make_shared<const kernel::PreferenceGraph>(
        TRY(kernel::PreferenceGraph::build_inner(*r.active, {}, r.retired)));
  return r.unjudged;
}

// What `grow` works on: its own copies, and graphs shared with what is kept, which nobody
// changes while they are held (a kept graph held elsewhere is copied before it grows).
struct Recording::Growth {
  std::optional<store::PendingGraph> answers;  // the decision's graph, when no layer is it
  bool layer = false;                          // the layer's graph grows too
  std::shared_ptr<const kernel::GrowingGraph> from;  // the layer's, when it grows from one
  // Else it is built from these, the layer's events and the verdict.
  std::shared_ptr<const std::vector<kernel::CandidateId>> active;
  std::shared_ptr<const Events> events;
  kernel::Retired retired;
  std::optional<store::Result<kernel::GrowingGraph>> grown;
  // Freed with the recording, after the lock: a graph of many candidates takes long to free.
  std::vector<std::shared_ptr<const void>> replaced;
};

struct ToKeep::Parts {
  std::string decision;
  std::string layer;
  store::Mark mark;
  std::optional<Read> read;
  std::optional<KeptDecision> kept;  // once built
};

ToKeep::ToKeep(std::unique_ptr<Parts> parts) : parts_(std::move(parts)) {}
ToKeep::ToKeep(ToKeep&&) noexcept = default;
ToKeep& ToKeep::operator=(ToKeep&&) noexcept = default;
ToKeep::~ToKeep() = default;

bool ToKeep::build() {
  Parts& p = *parts_;
  if (!p.read) return true;
  auto made = built(std::move(*p.read));
  p.read.reset();
  if (!made) return false;
  p.kept.emplace(std::move(*made));
  KeptDecision& r = *p.kept;
  if (!r.refused && !r.layers.contains(p.layer)) {
    // Failing, it is built again, and fails, when it is asked for.
    if (auto unjudged = kernel::PreferenceGraph::build_inner(*r.active, {}, r.retired))
      r.unjudged = std::make_shared<const kernel::PreferenceGraph>(std::move(*unjudged));
  }
  return true;
}

std::optional<ToKeep> read_to_keep(store::Store& store, std::string_view decision,
                                   std::string_view layer) {
  const auto now = store::Changes(store).mark();
  if (!now) return std::nullopt;
  const Kept& kept = kept_of(store);
  if (kept.mark == *now && kept.decisions.contains(decision)) return std::nullopt;
  auto read = read_only(store, decision);
  if (!read) return std::nullopt;
  return ToKeep(std::make_unique<ToKeep::Parts>(
      ToKeep::Parts{std::string(decision), std::string(layer), *now, std::move(*read), {}}));
}

void keep(store::Store& store, ToKeep& built) {
  ToKeep::Parts& p = *built.parts_;
  const auto now = store::Changes(store).mark();
  if (!p.kept || !now || *now != p.mark) return;
  Kept& kept = kept_of(store);
  if (kept.mark != *now) {
    kept.forget();
    kept.mark = *now;
  }
  if (!kept.decisions.contains(p.decision))
    kept.decisions.emplace(p.decision, std::move(*p.kept));
  p.kept.reset();
}

Recording::Recording(store::Store& store, std::string_view decision, std::string_view layer,
                     const kernel::PreferenceEvent& event)
    : store_(store), decision_(decision), layer_(layer), event_(event),
      growth_(std::make_unique<Growth>()) {
  const auto mark = store::Changes(store).mark();
  if (mark) before_ = *mark;
  Kept& kept = kept_of(store);
  const auto found = kept.decisions.find(decision);
  if (before_ && kept.mark == before_ && found != kept.decisions.end() && !found->second.refused) {
    KeptDecision& r = found->second;
    const auto listed = [&](const kernel::CandidateId& id) {
      return std::ranges::binary_search(r.sorted, id);
    };
    // A pair outside the active candidates takes no part in any layer's graph.
    if (listed(event.left) && listed(event.right)) into_ = &r;
    // Every event between active candidates is in some layer, filtered as the decision's
    // graph filters them: with one layer judged, its graph is the decision's.
    if (r.layers.empty())
      whole_ = r.unjudged;
    else if (r.layers.size() == 1 && r.layers.begin()->first == layer)
      whole_ = r.layers.begin()->second.current();
  }
  if (!whole_) {
    // Failing here, it fails again for the commit, under the lock, as it would have.
    if (auto pending = store::Answers(store).pending_graph(decision))
      growth_->answers.emplace(std::move(*pending));
  }
  if (into_) {
    growth_->layer = true;
    growth_->retired = into_->retired;
    const auto kept_layer = into_->layers.find(layer_);
    if (kept_layer != into_->layers.end() && kept_layer->second.growing) {
      growth_->from = kept_layer->second.growing;
    } else {
      growth_->active = into_->active;
      if (kept_layer != into_->layers.end()) growth_->events = kept_layer->second.events;
    }
  }
}

Recording::~Recording() = default;

void Recording::grow() {
  Growth& g = *growth_;
  if (g.answers) {
    // A refusal is met again by the commit's own reading.
    if (auto taken = std::move(*g.answers).take()) whole_ = std::move(*taken);
    g.answers.reset();
  }
  if (!g.layer) return;
  if (g.from) {
    kernel::GrowingGraph copy = *g.from;
    g.from.reset();
    if (auto added = copy.add(event_, g.retired); !added)
      g.grown = std::unexpected(store::StoreError(std::move(added.error())));
    else
      g.grown = std::move(copy);
  } else {
    // The layer's events are copied here, not under the lock.
    Events events = g.events ? *g.events : Events();
    g.events.reset();
    events.push_back(event_);
    auto built = kernel::GrowingGraph::build(*g.active, events, g.retired);
    g.active.reset();
    if (!built)
      g.grown = std::unexpected(store::StoreError(std::move(built.error())));
    else
      g.grown = std::move(*built);
  }
}

bool Recording::current() const {
  const auto now = store::Changes(store_).mark();
  return before_ && now && *now == *before_ && kept_of(store_).mark == before_;
}

void Recording::committed() {
  // Held, the layer's graph or events would be copied before they grow.
  whole_.reset();
  growth_->from.reset();
  growth_->events.reset();
  Kept& kept = kept_of(store_);
  const auto now = store::Changes(store_).mark();
  if (!before_ || !now || kept.mark != before_) {
    kept.forget();
    return;
  }
  kept.mark = *now;  // the other decisions kept stay as they are: the commit was this one's
  if (!into_) {
    // Not kept, or kept with a pair that takes no part: read afresh, or as it was.
    if (const auto found = kept.decisions.find(decision_);
        found != kept.decisions.end() && found->second.refused)
      kept.decisions.erase(found);
    return;
  }
  into_->add(layer_, event_, std::move(growth_->grown), &growth_->replaced);
}

}  // namespace parimonde::desktop::hosting
