// The decision view as an answer:
//   "decision_view" {decision}: the decision's whole view (apps/desktop/decisions/view.hpp)
//   as JSON, or the sentence of the first step that failed ("decision {id} not found").
// Every command that changes a decision commits under the store's lock, releases it, and
// then answers view_answer of the same decision.
#pragma once

#include <string_view>

#include "apps/desktop/commands/table.hpp"
#include "apps/desktop/decisions/view.hpp"

namespace parimonde::desktop::commands {

// The view of `decision`, built under a hold of the store's lock of its own: the caller
// must not hold the lock.
Result<Json> view_answer(const Call& call, std::string_view decision);
// A view already built, as the answer.
inline Json view_json(const decisions::DecisionView& view) {
  return Json{decisions::json_text(view)};
}

void add_decision_view_commands(Table& table);

}  // namespace parimonde::desktop::commands
