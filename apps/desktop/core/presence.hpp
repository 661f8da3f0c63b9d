// The host presence list: the one multicast DNS discovery of the process and whether it
// browses yet, behind one lock. Listing hosts and announcing this installation's host
// share the discovery; whichever needs it first starts it, and a discovery started by
// either begins without a browse. Nothing is started before it is needed, and once
// browsing starts it runs, with its threads, until the process ends.
#pragma once

#include <optional>
#include <vector>

#include "network/pairing/discovery.hpp"
#include "support/guarded.hpp"

namespace parimonde::desktop {

class Presence {
 public:
  using Discovery = network::pairing::Discovery;
  using Discovered = network::pairing::Discovered;

  struct State {
    std::optional<Discovery> discovery;
    bool browsing = false;  // a browse was started on `discovery`
  };

  // Over the system's multicast DNS daemon; `open` puts another layer in its place.
  Presence();
  explicit Presence(Discovery::Opener open);
  Presence(const Presence&) = delete;
  Presence& operator=(const Presence&) = delete;

  // The lock every user of the discovery takes, announcing included.
  auto lock() { return state_.lock(); }

  // The discovery in `state`, started when there is none yet (browsing then false); none
  // when it cannot be started, and nothing is kept, so the next call tries again.
  Discovery* started(State& state) const;

  // The hosts heard so far, this installation's own announcement left out; none while
  // discovery or its browse cannot be started (each is tried again on the next call) or
  // the lock is poisoned. The first call starts browsing. Never waits on the network.
  std::optional<std::vector<Discovered>> found();

 private:
  Discovery::Opener open_;
  support::Guarded<State> state_;
};

}  // namespace parimonde::desktop
