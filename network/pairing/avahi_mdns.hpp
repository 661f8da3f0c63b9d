// The multicast DNS layer of the program: a client of the system's Avahi daemon, reached
// over the system bus (DBUS_SYSTEM_BUS_ADDRESS names another bus), with its own thread.
#pragma once

#include <memory>
#include <string>

#include "network/pairing/mdns.hpp"
#include "support/result.hpp"

namespace parimonde::network::pairing {

// Connects to the daemon; Avahi's own description of the failure when none answers.
support::Result<std::unique_ptr<Mdns>, std::string> open_avahi();

}  // namespace parimonde::network::pairing
