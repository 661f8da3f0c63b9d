/*
 * Takes the store's lock for callers whose errors are plain strings, passing on the lock's own
 * message.
 */
#include "apps/desktop/core/app_state.hpp"

namespace parimonde::desktop {

support::Result<GuardedStore::Lock, std::string> AppState::lock_store() const {
  auto lock = store->lock();
  if (!lock) return std::unexpected(lock.error().message());
  return std::move(*lock);
}

}  // namespace parimonde::desktop
