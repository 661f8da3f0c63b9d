/*
 * Registers the reading of a decision's layered view and the setting of its composition policy.
 * Both pass the store on without locking it here, and both turn the resulting view into JSON
 * through the same json_text, so the page gets one form of answer from either.
 */
#include "apps/desktop/commands/composing.hpp"

#include "apps/desktop/composing/layered.hpp"

namespace parimonde::desktop::commands {

namespace {

namespace compose = comparators::compose;

struct OfDecision {
  std::string decision;
};

struct Stating {
  std::string decision;
  compose::Policy policy;
};

}  // namespace

void add_composing_commands(Table& table) {
  table.add(command<OfDecision>(
      "layered_view", Runs::Ordered, {{"decision", Required, &OfDecision::decision}},
      shape::named("Layered"), [](Call& call, const OfDecision& args) -> Result<Json> {
        AppState* app = TRY(call.app());
        return Json{composing::json_text(TRY(composing::layered_view(*app->store, args.decision)))};
      }));
  // The policy is parsed in full by read_policy while the arguments are read, so a malformed one
  // is refused before the store is touched.
  table.add(command<Stating>(
      "set_composition", Runs::Ordered,
      {{"decision", Required, &Stating::decision},
       {"policy", Required, &Stating::policy, compose::read_policy, shape::named("Policy")}},
      shape::named("Layered"), [](Call& call, const Stating& args) -> Result<Json> {
        AppState* app = TRY(call.app());
        return Json{composing::json_text(
            TRY(composing::set_composition(*app->store, args.decision, args.policy)))};
      }));
}

}  // namespace parimonde::desktop::commands
