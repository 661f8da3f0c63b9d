// What the process keeps while it hosts: at most one running host server over the one
// `Hosted`, and how it was last announced on the local network. Made by the first start
// of hosting and kept until the process ends; withdrawing every decision leaves it, its
// port and its pairing code in place.
#pragma once

#include <memory>
#include <optional>
#include <string>

#include "apps/desktop/hosting/hosted.hpp"
#include "network/host/served.hpp"

namespace parimonde::desktop::hosting {

struct Running {
  // 0.0.0.0 and the port judges use; its `served` holds `hosted` as its hosting.
  network::host::Host host;
  std::shared_ptr<Hosted> hosted;
  // The 8-character announcement handle, while something is announced.
  std::optional<std::string> handle;
  bool advertised = false;  // whether the last announcement was registered
};

// This machine's IP address on the local network as text, without a port: the address
// the system would send from towards the outside. None when it has no such route.
std::optional<std::string> local_address();

}  // namespace parimonde::desktop::hosting
