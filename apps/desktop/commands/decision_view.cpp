/*
 * Answers a decision's current view, as a command of its own and as the closing step of commands
 * that change a decision.
 */
#include "apps/desktop/commands/decision_view.hpp"

namespace parimonde::desktop::commands {

namespace {

struct OfDecision {
  std::string decision;
};

}  // namespace

// An unavailable application state returns its error before the store is touched.
Result<decisions::DecisionView> view_of(const Call& call, std::string_view decision) {
  AppState* app = TRY(call.app());
  return TRY(decisions::decision_view(*app->store, decision));
}

void add_decision_view_commands(Table& table) {
  table.add(view_command<OfDecision>(
      "decision_view", Runs::Ordered, {{"decision", Required, &OfDecision::decision}},
      [](Call& call, const OfDecision& args) { return view_of(call, args.decision); }));
}

}  // namespace parimonde::desktop::commands
