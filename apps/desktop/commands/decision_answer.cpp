#include "apps/desktop/commands/decision_answer.hpp"

namespace parimonde::desktop::commands {

Result<std::string> decision_answer(Call&, std::string_view) { return std::string("null"); }

}  // namespace parimonde::desktop::commands
