#include "apps/desktop/commands/decision_view.hpp"

#include "apps/desktop/decisions/view.hpp"

namespace parimonde::desktop::commands {

namespace {

struct OfDecision {
  std::string decision;
};

}  // namespace

Result<Json> view_answer(const Call& call, std::string_view decision) {
  AppState* app = TRY(call.app());
  return Json{decisions::json_text(TRY(decisions::decision_view(*app->store, decision)))};
}

void add_decision_view_commands(Table& table) {
  table.add(command<OfDecision>(
      "decision_view", Runs::Ordered, {{"decision", Required, &OfDecision::decision}},
      shape::named("DecisionView"),
      [](Call& call, const OfDecision& args) { return view_answer(call, args.decision); }));
}

}  // namespace parimonde::desktop::commands
