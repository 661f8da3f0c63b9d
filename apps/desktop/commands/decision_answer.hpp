// The decision view, as JSON text, that a command which changed a decision puts in its
// answer, built after the store lock is released (it takes the lock itself).
#pragma once

#include <string>
#include <string_view>

#include "apps/desktop/commands/call.hpp"

namespace parimonde::desktop::commands {

Result<std::string> decision_answer(Call& call, std::string_view decision);

}  // namespace parimonde::desktop::commands
