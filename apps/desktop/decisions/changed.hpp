// A decision-changing operation's usual answer: its one command dispatched
// (apps/desktop/decisions/dispatch.hpp), then the decision's view, built under a second
// hold of the store's lock. Another command may land in between, and the view then shows
// it too. A change that was committed stays committed when the view cannot be built. The
// caller must not hold the lock (it is not re-entrant).
#pragma once

#include <string_view>

#include "apps/desktop/core/app_state.hpp"
#include "apps/desktop/decisions/error.hpp"
#include "apps/desktop/decisions/view.hpp"
#include "command/command.hpp"

namespace parimonde::desktop::decisions {

Result<DecisionView> changed(GuardedStore& store, std::string_view decision,
                             command::Command change);

}  // namespace parimonde::desktop::decisions
