// The seats a judge keeps for returning to hosts: one a host address, at most 16, oldest
// first. Addresses are compared byte for byte, so two ways of naming one machine (a name
// and its address, or another port) keep two seats.
#pragma once

#include <cstddef>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

namespace parimonde::desktop::joining {

template <class T>
class Seats {
 public:
  static constexpr std::size_t kLimit = 16;
  using Pair = std::pair<std::string, T>;

  // Keeps `seat` as the newest, in place of any earlier seat at `address`; the oldest
  // goes when the limit would be passed.
  void keep(std::string address, T seat) {
    std::erase_if(pairs_, [&](const Pair& p) { return p.first == address; });
    if (pairs_.size() >= kLimit) pairs_.erase(pairs_.begin());
    pairs_.emplace_back(std::move(address), std::move(seat));
  }

  // The seat kept at exactly `address`, or nullptr.
  const T* find(std::string_view address) const {
    for (const Pair& p : pairs_)
      if (p.first == address) return &p.second;
    return nullptr;
  }

  const std::vector<Pair>& pairs() const { return pairs_; }

 private:
  std::vector<Pair> pairs_;
};

}  // namespace parimonde::desktop::joining
