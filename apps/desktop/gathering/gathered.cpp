/*
 * Short steps on the shared maps, most of them taking the lock they need and turning a poisoned
 * one into an empty answer or a skipped step. ledger_of takes no lock: its caller must hold the
 * gatherings' lock for as long as it uses the reference.
 */
#include "apps/desktop/gathering/gathered.hpp"

namespace parimonde::desktop::gathering {

std::vector<std::pair<std::string, PeerSecret>> PeerSecrets::copy() const {
  auto secrets = map_.lock();
  if (!secrets) return {};
  return {(*secrets)->begin(), (*secrets)->end()};
}

Gathering& ledger_of(ByText<Gathering>& gatherings, std::string_view decision) {
  return gatherings.try_emplace(std::string(decision)).first->second;
}

void remember_joined(Gathered& gathered, std::string_view decision, PeerSecret secret) {
  auto secrets = gathered.peer_secrets.lock();
  if (!secrets) return;
  (*secrets)->insert_or_assign(std::string(decision), std::move(secret));
}

void joined_over(Gathered& gathered, std::string_view decision, std::shared_ptr<Join> connection) {
  std::shared_ptr<Join> earlier;  // let go after the lock
  auto joined = gathered.joined.lock();
  if (!joined) return;
  auto& slot = (**joined)[std::string(decision)];
  // If the slot held the last reference, Join's destructor runs when `earlier` goes, after
  // `joined` has unlocked the map.
  earlier = std::exchange(slot, std::move(connection));
}

std::shared_ptr<Join> host_of(Gathered& gathered, std::string_view decision) {
  auto joined = gathered.joined.lock();
  if (!joined) return nullptr;
  const auto it = (*joined)->find(decision);
  return it == (*joined)->end() ? nullptr : it->second;
}

void expect(Gathered& gathered, std::string_view decision, const Instance& machine) {
  // This lock ends with the block, before the gatherings are locked, so the two are not held
  // together here.
  if (auto forgotten = gathered.forgotten.lock()) {
    if (auto set = (*forgotten)->find(decision); set != (*forgotten)->end())
      if (auto id = set->second.find(machine.id); id != set->second.end()) set->second.erase(id);
  }
  auto gatherings = gathered.gatherings.lock();
  if (!gatherings) return;
  ledger_of(**gatherings, decision).expect(machine);
}

}  // namespace parimonde::desktop::gathering
