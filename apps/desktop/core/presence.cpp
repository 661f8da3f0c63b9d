/*
 * Starts the shared discovery lazily and lists the hosts it has found. `found` holds the lock for
 * its whole run, so threads calling together cannot start two discoveries or two browses.
 */
#include "apps/desktop/core/presence.hpp"

#include <utility>

namespace parimonde::desktop {

Presence::Presence() = default;

Presence::Presence(Discovery::Opener open) : open_(std::move(open)) {}

Presence::Discovery* Presence::started(State& state) const {
  if (!state.discovery) {
    auto started = open_ ? Discovery::start(open_) : Discovery::start();
    if (!started) return nullptr;  // no multicast here now; tried again next time
    state.discovery.emplace(std::move(*started));
    state.browsing = false;
  }
  return &*state.discovery;
}

std::optional<std::vector<Presence::Discovered>> Presence::found() {
  auto state = state_.lock();
  if (!state) return std::nullopt;
  Discovery* discovery = started(**state);
  if (discovery == nullptr) return std::nullopt;
  if (!(*state)->browsing) {
    // When the browse fails the discovery itself is kept, so the next call retries only the
    // browse.
    if (!discovery->browse()) return std::nullopt;
    (*state)->browsing = true;
  }
  return discovery->found();
}

}  // namespace parimonde::desktop
