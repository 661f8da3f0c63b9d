// Attempts per source inside a sliding window of 600 s: whether one more knock may try the
// pairing code. Keys are peer addresses (already unmapped) or IPv6 /64 keys, ordered IPv4
// before IPv6, then byte by byte. At most 4096 keys: a new key at a full tally first drops
// every key whose attempts have all left the window, then, if still full, the key whose
// newest attempt is the oldest (the first such in key order).
//
// No lock of its own: the server keeps its tallies behind the lock "sources".
#pragma once

#include <chrono>
#include <cstddef>
#include <deque>
#include <functional>
#include <map>

#include "network/host/addresses.hpp"
#include "network/host/clocks.hpp"

namespace parimonde::network::host {

class Tally {
 public:
  static constexpr std::chrono::seconds kWindow{600};
  static constexpr std::size_t kCapacity = 4096;

  explicit Tally(std::function<Instant()> monotonic) : monotonic_(std::move(monotonic)) {}

  // True, and recorded, while the key has fewer than `limit` attempts in the window; false,
  // with nothing recorded, otherwise.
  bool attempt(const Address& key, std::size_t limit);
  // Takes back the key's newest attempt; the key goes with its last one.
  void retract(const Address& key);

  // Each key's attempts, oldest first.
  const std::map<Address, std::deque<Instant>>& attempts() const { return attempts_; }

 private:
  void make_room(Instant now);

  std::function<Instant()> monotonic_;
  std::map<Address, std::deque<Instant>> attempts_;
};

// The server's two tallies: knocks per peer address and per IPv6 /64.
struct Sources {
  explicit Sources(const std::function<Instant()>& monotonic)
      : by_address(monotonic), by_prefix(monotonic) {}
  Tally by_address;
  Tally by_prefix;
};

}  // namespace parimonde::network::host
