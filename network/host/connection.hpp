// One accepted connection's task: HTTP/1.1 requests one after another, each routed and
// answered, until the peer goes, a head is late or a request leaves its body unread.
#pragma once

#include <memory>

// Asio needs <utility> first with GCC 12.
#include <utility>

#include <boost/asio/awaitable.hpp>
#include <boost/asio/ip/tcp.hpp>

#include "network/host/doors.hpp"
#include "network/host/gate.hpp"
#include "network/host/limits.hpp"
#include "network/host/router.hpp"

namespace parimonde::network::host {

// Serves `socket` (on an executor of its own, a strand) until it closes. The head timer
// (`head_time`) runs whenever no request is in hand: from the start and after each answer;
// when it runs out the connection closes without an answer. No timer runs while a request
// is in hand, but a "/pair" request's own deadline; an answer is written piece by piece,
// each piece taken by the peer within `quiet_time`. `permit` and `held` are given back
// when the task ends, however it ends.
boost::asio::awaitable<void> connection(boost::asio::ip::tcp::socket socket,
                                        std::shared_ptr<const Router> router, Limits limits,
                                        Gate::Permit permit, Holdings held, Peer peer);

}  // namespace parimonde::network::host
