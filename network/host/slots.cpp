/*
 * Grants and takes back the places for large bodies read under one token. grant() appends a slot
 * and returns a Reading, whose destructor calls give_back(); a token stays in the map only while
 * it has slots.
 */
#include "network/host/slots.hpp"

#include <algorithm>

namespace parimonde::network::host {

Slots::Reading::~Reading() {
  if (slots_) slots_->give_back(token_, id_);
}

std::optional<Slots::Reading> Slots::grant(std::string_view token, const Address& admitted,
                                           const Address& from, std::function<void()> wake) {
  std::lock_guard lock(mutex_);
  auto at = slots_.find(token);
  if (at == slots_.end()) at = slots_.emplace(std::string(token), std::vector<Slot>{}).first;
  auto& list = at->second;
  if (list.size() >= kPerToken) {
    // Slots are appended, so the first match is the oldest: with B then A held and A the admitted
    // address, a new read from A ends B's.
    const auto elsewhere = std::find_if(list.begin(), list.end(),
                                        [&](const Slot& s) { return s.address != admitted; });
    if (elsewhere == list.end() || from != admitted) {
      if (list.empty()) slots_.erase(at);
      return std::nullopt;
    }
    elsewhere->wake();  // only posts: its read ends on its own connection
    list.erase(elsewhere);
  }
  // Ids are not reused, so a superseded Reading that ends later matches nothing and cannot free
  // its successor's slot.
  const std::uint64_t id = next_++;
  list.push_back(Slot{std::move(wake), id, from});
  return Reading(shared_from_this(), std::string(token), id);
}

std::size_t Slots::held(std::string_view token) const {
  std::lock_guard lock(mutex_);
  const auto at = slots_.find(token);
  return at == slots_.end() ? 0 : at->second.size();
}

void Slots::give_back(const std::string& token, std::uint64_t id) {
  std::lock_guard lock(mutex_);
  const auto at = slots_.find(token);
  if (at == slots_.end()) return;
  std::erase_if(at->second, [&](const Slot& s) { return s.id == id; });
  if (at->second.empty()) slots_.erase(at);
}

}  // namespace parimonde::network::host
