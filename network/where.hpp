// Where a host's server listens, and the base address a request goes to.
#pragma once

#include <cstdint>
#include <string>

#include "support/json_fwd.hpp"

namespace parimonde::network {

struct Where {
  std::string host;  // an IPv4 or IPv6 address (no brackets) or a host name
  std::uint16_t port = 0;

  // "http://{host}:{port}", the host in brackets when it is wholly an IPv6 address. An IPv6
  // address with a zone ("fe80::1%eth0") is bracketed too, its "%" written "%25", so a
  // link-local address heard on the network stays reachable. No trailing slash.
  std::string url() const;

  friend bool operator==(const Where&, const Where&) = default;
};

// {"host": …, "port": …} in that order.
void write(support::json::Writer& w, const Where& where);
// An object with "host" (a string) and "port" (0 to 65535) in any order, other members
// skipped; or the array [host, port].
support::json::Result<Where> read_where(const support::json::Value& v);

}  // namespace parimonde::network
