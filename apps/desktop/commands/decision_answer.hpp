// The decision view a command that changed a decision answers with, built after the store
// lock is released (it takes the lock itself). Until the view is served here it is the
// JSON null.
#pragma once

#include <string>
#include <string_view>

#include "apps/desktop/commands/call.hpp"

namespace parimonde::desktop::commands {

Result<std::string> decision_answer(Call& call, std::string_view decision);

}  // namespace parimonde::desktop::commands
