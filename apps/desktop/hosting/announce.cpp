/*
 * Brings discovery into line with what the host offers now: any earlier announcement is withdrawn,
 * and a new one is made only while something is on offer.
 */
#include "apps/desktop/hosting/hosting.hpp"

namespace parimonde::desktop::hosting {

void advertise(Running& running, Presence& presence, std::string_view installation) {
  const std::uint16_t port = running.host.address.port();
  // offered() is also empty on a broken lock, which therefore counts as nothing to offer.
  const bool offering = !running.hosted->offered().empty();
  running.advertised = false;
  running.handle.reset();
  auto state = presence.lock();
  if (!state) return;
  Presence::Discovery* discovery = presence.started(**state);
  if (discovery == nullptr) return;  // tried again at the next advertise
  discovery->withdraw();
  if (!offering) return;
  if (!discovery->announce(installation, port)) return;
  running.advertised = true;
  running.handle = network::pairing::instance_handle(installation);
}

}  // namespace parimonde::desktop::hosting
