/*
 * Takes the text out of view_answer's result, or returns its error unchanged.
 */
#include "apps/desktop/commands/decision_answer.hpp"

#include "apps/desktop/commands/decision_view.hpp"

namespace parimonde::desktop::commands {

Result<std::string> decision_answer(Call& call, std::string_view decision) {
  return TRY(view_answer(call, decision)).text;
}

}  // namespace parimonde::desktop::commands
