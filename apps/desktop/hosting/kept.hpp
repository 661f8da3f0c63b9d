// The layer graphs that answering judges reads, kept with the store's connection between
// asks: read once, then kept up to date with the verdicts recorded through `Hosted`, so
// that 64 judges asking at once do not each read the whole history under the store lock.
//
// What is kept is exact. A kept decision is read again, whole, as soon as anything else
// wrote through the connection (the window's answers, undo and redo, edits, a write that
// was rolled back) or another connection committed: the store's mark (store/changes.hpp)
// tells. A verdict recorded by hosting itself is added to its layer instead, when the mark
// shows that nothing but its commit wrote since the graph was read. The caller holds the
// store's lock for every call here, but `Recording::grow`, and while it uses a graph it was
// given.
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

// A decision read to be kept, for a caller that lets the lock go while its layers' graphs are
// built. `read_to_keep` steps its rows under the lock, unless it is kept at the store's mark
// already (or no mark can be read, or the read fails: `kept_layer_graph` then reads it, and
// fails, itself); `build` makes its events and builds its graphs, and the unjudged one when
// `layer` is not judged, with the lock let go, and is false when an event does not read (the
// same: reading it again only fails again); `keep`, under the lock again, keeps it when
// nothing was written since it was read and nobody kept it meanwhile. Dropped, what it built
// is freed: best after the lock.
class ToKeep {
 public:
  struct Parts;
  explicit ToKeep(std::unique_ptr<Parts> parts);
  ToKeep(ToKeep&&) noexcept;
  ToKeep& operator=(ToKeep&&) noexcept;
  ~ToKeep();

  bool build();

 private:
  friend void keep(store::Store& store, ToKeep& built);
  std::unique_ptr<Parts> parts_;
};

std::optional<ToKeep> read_to_keep(store::Store& store, std::string_view decision,
                                   std::string_view layer);
void keep(store::Store& store, ToKeep& built);

// A verdict of hosting's being committed. Made under the lock, it takes the store's mark and
// sees whether the decision is kept and current there, and takes what the two graphs the
// verdict needs grow from: the decision's before it, for its expectation, and its layer's
// after it. `grow` grows them with the lock let go; if the lock's next hold finds the mark
// `current`, the commit goes ahead with them, else a recording is made afresh. Without
// `grow`, both grow under the lock, as the commit and `committed` need them. Without
// `committed`, what is kept is left as it was.
class Recording {
 public:
  Recording(store::Store& store, std::string_view decision, std::string_view layer,
            const kernel::PreferenceEvent& event);
  Recording(const Recording&) = delete;
  Recording& operator=(const Recording&) = delete;
  ~Recording();

  // Without the lock; once.
  void grow();
  // Under the lock: nothing was written since the recording was made, so what it read and
  // grew still holds.
  bool current() const;

  // The decision's whole graph as it stands: the kept one when it is current and its layer is
  // the only one judged, so that it is the decision's graph too, or the one `grow` grew;
  // otherwise none. It lasts until `committed`.
  const kernel::PreferenceGraph* decision_graph() const { return whole_.get(); }

  // The commit went through. When nothing else wrote since the mark, the event joins its
  // layer and the layer's graph grows by it, or takes the one `grow` grew; otherwise
  // everything kept is read again at the next ask.
  void committed();

 private:
  struct Growth;

  store::Store& store_;
  std::string decision_;
  std::string layer_;
  kernel::PreferenceEvent event_;
  std::optional<store::Mark> before_;
  KeptDecision* into_ = nullptr;  // the kept decision the event joins; none when it joins none
  Graph whole_;
  std::unique_ptr<Growth> growth_;
};

}  // namespace parimonde::desktop::hosting
