/*
 * Keeps the lock guard in a local, so it is held throughout the commit and released on every
 * return.
 */
#include "apps/desktop/decisions/dispatch.hpp"

#include "command/execute.hpp"

namespace parimonde::desktop::decisions {

Result<void> dispatch(GuardedStore& store, std::string_view decision, command::Command command) {
  auto workspace = TRY(store.lock());
  TRY(command::commit(*workspace, decision, std::move(command)));
  return {};
}

}  // namespace parimonde::desktop::decisions
