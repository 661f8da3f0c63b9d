// The two clocks the server's records read: the monotonic one for every age and deadline,
// the wall clock only for the code's expiry shown to the host's user. Injected, so tests
// move time by hand.
#pragma once

#include <chrono>
#include <functional>

namespace parimonde::network::host {

using Instant = std::chrono::steady_clock::time_point;
using WallTime = std::chrono::system_clock::time_point;

struct Clocks {
  std::function<Instant()> monotonic = [] { return std::chrono::steady_clock::now(); };
  std::function<WallTime()> wall = [] { return std::chrono::system_clock::now(); };
};

// How long ago `then` was at `now`; an instant later than now is no age at all.
inline std::chrono::steady_clock::duration age(Instant then, Instant now) {
  return then > now ? std::chrono::steady_clock::duration::zero() : now - then;
}

}  // namespace parimonde::network::host
