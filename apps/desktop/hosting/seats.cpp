/*
 * Turns the server's seats into the seats file. `keep_seats` copies the table under the admissions
 * lock, lets `still_decided` thin the copy under the store's lock, and writes the text once both
 * are released, so the two locks are never nested here.
 */
#include "apps/desktop/hosting/seats.hpp"

#include <set>

#include "apps/desktop/core/writing.hpp"
#include "store/decisions.hpp"
#include "support/json_write.hpp"

namespace parimonde::desktop::hosting {

SeatTable still_decided(GuardedStore& store, SeatTable seats) {
  std::set<std::string, std::less<>> decided;
  {
    auto workspace = store.lock();
    if (!workspace) return seats;
    auto listed = store::Decisions(**workspace).list_decisions();
    // Returning the table whole matters: going on with an empty `decided` would erase every seat.
    if (!listed) return seats;
    for (auto& decision : *listed) decided.insert(std::move(decision.id));
  }
  std::erase_if(seats, [&](const auto& entry) { return !decided.contains(entry.first); });
  return seats;
}

std::string seats_text(const SeatTable& seats) {
  support::json::Writer w;
  w.begin_object();
  for (const auto& [decision, judges] : seats) {
    w.key(decision).begin_object();
    for (const auto& [judge, name] : judges) w.key(judge).string(name);
    w.end_object();
  }
  w.end_object();
  return w.take();
}

network::host::Locked<void> keep_seats(const AppState& state, network::host::Served& served) {
  if (state.seats.empty() || !state.store) return {};
  SeatTable seats;
  {
    auto admissions = TRY(served.admissions.lock());
    seats = admissions->seats;
  }
  const std::string text = seats_text(still_decided(*state.store, std::move(seats)));
  (void)writing::bytes(state.seats, text);
  return {};
}

}  // namespace parimonde::desktop::hosting
