// The limits of one host server, fixed for its life. The defaults are the server's own;
// tests start servers with short times so that long waits take moments.
#pragma once

#include <chrono>
#include <cstddef>

namespace parimonde::network::host {

struct Limits {
  using Duration = std::chrono::steady_clock::duration;

  // Connections open at once, both listeners together.
  std::size_t connections = 256;
  // Connections open at once from one peer address, and from one IPv6 /64.
  std::size_t per_address = 64;
  std::size_t per_prefix = 128;
  // For each request head to arrive, on a new connection and between requests.
  Duration head_time = std::chrono::seconds(15);
  // One POST "/pair" from entering its route to its answer; both read times of an ask
  // without a session, or with one but without a slot.
  Duration step_time = std::chrono::seconds(15);
  // The whole body of an ask with a session.
  Duration transfer_time = std::chrono::seconds(600);
  // The longest pause, and the grace before a minimum pace, while such a body arrives.
  Duration quiet_time = std::chrono::seconds(30);
};

}  // namespace parimonde::network::host
