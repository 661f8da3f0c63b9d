/*
 * Counts the places held per address and per prefix, and turns a peer away once either limit is
 * reached. A Holding is one unit in a shared Counts, added by `take` and given back by its
 * destructor under the same mutex.
 */
#include "network/host/doors.hpp"

namespace parimonde::network::host {

std::size_t Counts::count(const Address& key) const {
  std::lock_guard lock(mutex_);
  const auto it = counts_.find(key);
  return it == counts_.end() ? 0 : it->second;
}

std::size_t Counts::keys() const {
  std::lock_guard lock(mutex_);
  return counts_.size();
}

std::optional<Holding> Holding::take(std::shared_ptr<Counts> counts, const Address& key,
                                     std::size_t limit) {
  {
    std::lock_guard lock(counts->mutex_);
    const auto it = counts->counts_.find(key);
    const std::size_t now = it == counts->counts_.end() ? 0 : it->second;
    // Tested and raised under one lock, so two callers cannot both take the last place; a limit of
    // 0 refuses everyone.
    if (now >= limit) return std::nullopt;
    if (it == counts->counts_.end())
      counts->counts_.emplace(key, 1);
    else
      ++it->second;
  }
  return Holding(std::move(counts), key);
}

Holding::~Holding() {
  if (!counts_) return;  // moved from
  std::lock_guard lock(counts_->mutex_);
  const auto it = counts_->counts_.find(key_);
  if (it == counts_->counts_.end()) return;
  // Erased at zero, so the map keeps only keys with a live holding.
  if (--it->second == 0) counts_->counts_.erase(it);
}

Doors::Doors(const Limits& l) : limits(l), open(Gate::make(l.connections)) {}

std::optional<Holdings> Doors::enter(const Address& peer) const {
  auto address = Holding::take(by_address, peer, limits.per_address);
  if (!address) return std::nullopt;
  Holdings held{std::move(*address), std::nullopt};
  // A peer without a prefix is limited by address alone.
  if (const auto prefix = prefix_of(peer)) {
    auto in_prefix = Holding::take(by_prefix, *prefix, limits.per_prefix);
    if (!in_prefix) return std::nullopt;  // the address holding goes with `held`
    held.prefix.emplace(std::move(*in_prefix));
  }
  return held;
}

}  // namespace parimonde::network::host
