/*
 * Registers one row per setting, each replacing the setting's whole value through a single
 * command. The page's value is read into a typed Setting, a small lambda wraps it in its command,
 * and decisions::changed takes that command with the store and the decision and returns the view
 * to answer. A new setting needs only a key, a reader where the type has none of its own, and such
 * a lambda.
 */
#include "apps/desktop/commands/decision_settings.hpp"

#include "apps/desktop/commands/decision_view.hpp"
#include "apps/desktop/decisions/changed.hpp"
#include "command/settings_kinds.hpp"
#include "kernel/ranking.hpp"
#include "store/model/requirement.hpp"
#include "store/model/verdicts.hpp"

namespace parimonde::desktop::commands {

namespace {

// The decision and the whole new value of one setting.
template <class T>
struct Setting {
  std::string decision;
  T value{};
};

// A setting's row: `key` read into the value (by `reader` with its shape, or the value
// type's own), the change made from it committed, and the view answered.
template <class T, class Make, class... Reader>
Row setting(std::string name, std::string_view key, Presence presence, Make make,
            Reader... reader) {
  return view_command<Setting<T>>(
      std::move(name), Runs::Ordered,
      {{"decision", Required, &Setting<T>::decision},
       {key, presence, &Setting<T>::value, reader...}},
      [make](Call& call, const Setting<T>& args) -> Result<decisions::DecisionView> {
        // A failed lookup returns before `make` runs, so no command is built without an
        // application state.
        AppState* app = TRY(call.app());
        return TRY(decisions::changed(*app->store, args.decision, make(args.value)));
      });
}

}  // namespace

void add_decision_setting_commands(Table& table) {
  using Texts = std::vector<std::string>;
  table.add(setting<kernel::RankingGoal>(
      "set_goal", "goal", Required, [](const auto& goal) { return command::SetGoal{goal}; },
      kernel::read_ranking_goal, shape::named("RankingGoal")));
  // Without the key the optional stays empty, and the command then carries no criterion rather
  // than a blank text.
  table.add(setting<std::optional<std::string>>(
      "set_criterion", "criterion", Optional,
      [](const auto& criterion) { return command::SetCriterion{criterion}; }));
  table.add(setting<Texts>("set_card_keys", "keys", Required,
                           [](const auto& keys) { return command::SetCardKeys{keys}; }));
  table.add(setting<Texts>("set_dimensions", "names", Required,
                           [](const auto& names) { return command::SetDimensions{names}; }));
  // The reader and the shape travel together through the pack; the lists of texts above pass
  // neither.
  table.add(setting<store::model::PairingList>(
      "set_pairing", "pairing", Required,
      [](const auto& rules) { return command::SetPairing{rules}; }, store::model::read_pairing_list,
      shape::list(shape::named("Pairing"))));
  table.add(setting<store::model::Requirements>(
      "set_requirements", "requirements", Required,
      [](const auto& list) { return command::SetRequirements{list}; },
      store::model::read_requirements, shape::list(shape::named("Requirement"))));
}

}  // namespace parimonde::desktop::commands
