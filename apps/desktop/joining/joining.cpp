/*
 * Hands out shared references from the joining state, so what a caller took outlives the map's or
 * field's lock.
 */
#include "apps/desktop/joining/joining.hpp"

#include "apps/desktop/joining/connection.hpp"

namespace parimonde::desktop::joining {

Result<std::shared_ptr<Connection>> connection(Joining& joining) {
  auto held = TRY(joining.connection.lock());
  if (!*held) return std::unexpected(JoiningError::not_joined());
  return *held;
}

Result<std::shared_ptr<std::mutex>> fetch_lock(Joining& joining, std::string_view key) {
  auto locks = TRY(joining.fetching.lock());
  // The first request for a key inserts an empty slot, filled just below.
  auto& slot = (*locks)[std::string(key)];
  if (!slot) slot = std::make_shared<std::mutex>();
  return slot;
}

}  // namespace parimonde::desktop::joining
