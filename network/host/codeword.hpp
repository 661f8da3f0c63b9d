// The pairing code in force: six characters shown on the host's screen, valid for 14400 s
// and for at most 200 knocks not taken back. Kept under the server's lock "the pairing
// code" and copied whole when handed out.
#pragma once

#include <chrono>
#include <cstddef>
#include <deque>
#include <string>

#include "network/host/clocks.hpp"

namespace parimonde::network::host {

struct Codeword {
  static constexpr std::chrono::seconds kLife{14400};
  static constexpr std::size_t kKnocks = 200;

  std::string code;
  // The knocks answered with this code and not taken back, oldest first: every one since
  // minting, so that a code is replaced after 200 unproven knocks however slowly they come.
  std::deque<Instant> knocks;
  WallTime expires;  // wall clock at minting + 14400 s: what the host's user is shown
  Instant deadline;  // monotonic clock at minting + 14400 s: replaced once reached

  // A code minted now from its six characters.
  static Codeword mint(std::string code, const Clocks& clocks);

  // Whether the code must give way before the next knock, or before it is handed out.
  bool expired(Instant now) const { return now >= deadline; }
  bool worn(Instant now) const { return expired(now) || knocks.size() >= kKnocks; }
};

}  // namespace parimonde::network::host
