// The layer graphs that answering judges reads, kept with the store's connection between
// asks: read once, then kept up to date with the verdicts recorded through `Hosted`, so
// that 64 judges asking at once do not each read the whole history under the store lock.
//
// What is kept is exact. A kept decision is read again, whole, as soon as anything else
// wrote through the connection (the window's answers, undo and redo, edits, a write that
// was rolled back) or another connection committed: the store's mark (store/changes.hpp)
// tells. A verdict recorded by hosting itself is added to its layer instead, when the mark
// shows that nothing but its commit wrote since the graph was read. The caller holds the
// store's lock for every call here and while it uses a graph it was given.
#pragma once

#include <memory>
#include <optional>
#include <string>
#include <string_view>

#include "kernel/event.hpp"
#include "kernel/graph.hpp"
#include "store/changes.hpp"
#include "store/error.hpp"
#include "store/store.hpp"

namespace parimonde::desktop::hosting {

using Graph = std::shared_ptr<const kernel::PreferenceGraph>;

// The graph `layer_graph` would build now, and its failure where it would fail: a layer
// nobody judged gets the active candidates without events, and the kernel refusing any one
// layer of the decision refuses them all.
store::Result<Graph> kept_layer_graph(store::Store& store, std::string_view decision,
                                      std::string_view layer);

struct KeptDecision;

// A verdict of hosting's being committed. Made just before the commit, it takes the store's
// mark and sees whether the decision is kept and current there; without `committed`, what
// is kept is left as it was.
class Recording {
 public:
  Recording(store::Store& store, std::string_view decision, std::string_view layer,
            const kernel::PreferenceEvent& event);
  Recording(const Recording&) = delete;
  Recording& operator=(const Recording&) = delete;

  // The decision's whole graph as it stands, when the kept one is current and its layer is
  // the only one judged, so that it is the decision's graph too; otherwise none. It lasts
  // until `committed`.
  const kernel::PreferenceGraph* decision_graph() const { return whole_.get(); }

  // The commit went through. When nothing else wrote since the mark, the event joins its
  // layer and the layer's graph grows by it; otherwise everything kept is read again at
  // the next ask.
  void committed();

 private:
  store::Store& store_;
  std::string decision_;
  std::string layer_;
  kernel::PreferenceEvent event_;
  std::optional<store::Mark> before_;
  KeptDecision* into_ = nullptr;  // the kept decision the event joins; none when it joins none
  Graph whole_;
};

}  // namespace parimonde::desktop::hosting
