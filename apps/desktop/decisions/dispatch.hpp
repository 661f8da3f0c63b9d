// dispatch: how a changing command with no step of its own inside the transaction commits
// its one command. Takes the store's lock (waiting for another holder), commits the
// command for the decision through the command log's road (checks, transaction, inverse,
// application, log row, removals; a failure rolls everything back) and releases the lock.
// It builds no view: the caller builds it afterwards, once the lock is free.
#pragma once

#include <string_view>

#include "apps/desktop/core/app_state.hpp"
#include "apps/desktop/decisions/error.hpp"
#include "command/command.hpp"

namespace parimonde::desktop::decisions {

// Nothing, or the store's sentence; a poisoned lock drops the command unwritten.
Result<void> dispatch(GuardedStore& store, std::string_view decision, command::Command command);

}  // namespace parimonde::desktop::decisions
