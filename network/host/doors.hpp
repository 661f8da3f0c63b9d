// What the accept loops of one server share: the gate of open connections and the counts
// of connections open per peer address and per IPv6 /64.
//
// A connection holds a permit from just before it is accepted until it closes, and one
// `Holding` in each count that applies to it; dropping them gives the counts back. The
// permit is taken before the address count and the address count before the /64 count,
// and a refusal gives back exactly what was taken before it. The maps' locks are held only
// inside `Holding::take` and while a holding is dropped, never across a wait.
#pragma once

#include <cstddef>
#include <map>
#include <memory>
#include <mutex>
#include <optional>

#include "network/host/addresses.hpp"
#include "network/host/gate.hpp"
#include "network/host/limits.hpp"

namespace parimonde::network::host {

// Connections open per key; a key is present exactly while its count is at least 1.
class Counts {
 public:
  std::size_t count(const Address& key) const;
  std::size_t keys() const;

 private:
  friend class Holding;
  mutable std::mutex mutex_;
  std::map<Address, std::size_t> counts_;
};

// One counted connection in one map.
class Holding {
 public:
  // Counts one more under `key` unless `limit` are counted already.
  static std::optional<Holding> take(std::shared_ptr<Counts> counts, const Address& key,
                                     std::size_t limit);

  Holding(Holding&& other) noexcept = default;
  Holding& operator=(Holding&&) = delete;
  Holding(const Holding&) = delete;
  ~Holding();

 private:
  Holding(std::shared_ptr<Counts> counts, Address key)
      : counts_(std::move(counts)), key_(std::move(key)) {}
  std::shared_ptr<Counts> counts_;
  Address key_;
};

// The counts one accepted connection holds until it closes.
struct Holdings {
  Holding address;
  std::optional<Holding> prefix;  // IPv6 peers only
};

struct Doors {
  explicit Doors(const Limits& limits);

  // Counts a connection from `peer` (already unmapped) under the address, then, for IPv6,
  // under its /64; nothing when either limit is reached, with nothing left counted.
  std::optional<Holdings> enter(const Address& peer) const;

  const Limits limits;
  std::shared_ptr<Gate> open;
  std::shared_ptr<Counts> by_address = std::make_shared<Counts>();
  std::shared_ptr<Counts> by_prefix = std::make_shared<Counts>();
};

}  // namespace parimonde::network::host
