// The server's listeners and their accept loops.
//
// `listen` opens IPv4 0.0.0.0 at `port` (0: any free one; address reuse on, a backlog of
// 128), reads the port actually bound, and then tries IPv6 [::] at that same port
// (IPv6 only, address reuse, a backlog of 1024); without IPv6 the server serves IPv4
// alone, with no report. One accept loop runs per listener on the network runtime, both
// sharing one `Doors`, until the process ends.
//
// An accept loop, forever: wait until a connection is ready, then for a permit; accept
// (on failure wait 100 ms and start again); count the peer's address (IPv4-mapped as IPv4), then its /64 for IPv6; a peer
// over either limit is closed at once without a byte written; otherwise the connection's
// task starts with the permit and the counts, and the loop goes on without waiting for it.
#pragma once

#include <cstdint>
#include <memory>
#include <system_error>

// Asio needs <utility> first with GCC 12.
#include <utility>

#include <boost/asio/ip/tcp.hpp>

#include "network/host/doors.hpp"
#include "network/host/limits.hpp"
#include "network/host/router.hpp"
#include "support/result.hpp"

namespace parimonde::network::host {

struct Listening {
  boost::asio::ip::tcp::endpoint address;  // the IPv4 listener: 0.0.0.0 and the bound port
  bool v6 = false;                         // whether the IPv6 listener runs too
  std::shared_ptr<Doors> doors;
};

// Fails with the system's error only when the IPv4 listener cannot be opened or its
// address read; nothing is left running then.
support::Result<Listening, std::error_code> listen(std::uint16_t port, const Limits& limits,
                                                   Router router);

}  // namespace parimonde::network::host
