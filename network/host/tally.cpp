/*
 * Counts attempts per key by keeping their instants, oldest at the front. attempt() drops those
 * that have left the window before it compares with the limit, and retract() undoes the newest.
 */
#include "network/host/tally.hpp"

#include <iterator>

namespace parimonde::network::host {

namespace {

// An attempt exactly 600 s old is already out: one made at 0 s counts at 599 s and is gone at 600
// s.
void drop_stale(std::deque<Instant>& instants, Instant now) {
  while (!instants.empty() && age(instants.front(), now) >= Tally::kWindow) instants.pop_front();
}

}  // namespace

void Tally::make_room(Instant now) {
  for (auto it = attempts_.begin(); it != attempts_.end();) {
    drop_stale(it->second, now);
    it = it->second.empty() ? attempts_.erase(it) : std::next(it);
  }
  if (attempts_.size() < kCapacity) return;
  auto stalest = attempts_.begin();
  // The sweep above left no empty deque, so back() is valid here.
  for (auto it = attempts_.begin(); it != attempts_.end(); ++it)
    if (it->second.back() < stalest->second.back()) stalest = it;  // ties keep the first
  attempts_.erase(stalest);
}

bool Tally::attempt(const Address& key, std::size_t limit) {
  const Instant now = monotonic_();
  auto it = attempts_.find(key);
  if (it == attempts_.end()) {
    if (attempts_.size() >= kCapacity) make_room(now);
    it = attempts_.emplace(key, std::deque<Instant>{}).first;
  } else {
    drop_stale(it->second, now);
  }
  if (it->second.size() >= limit) {
    if (it->second.empty()) attempts_.erase(it);  // a key is kept only with an attempt
    // A refused attempt is not recorded, so trying again while blocked does not prolong the block.
    return false;
  }
  it->second.push_back(now);
  return true;
}

void Tally::retract(const Address& key) {
  const auto it = attempts_.find(key);
  if (it == attempts_.end()) return;
  if (!it->second.empty()) it->second.pop_back();
  if (it->second.empty()) attempts_.erase(it);
}

}  // namespace parimonde::network::host
