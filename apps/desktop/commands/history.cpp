/*
 * Steps a decision's log back and forward and reads its state and entries. Undo and redo share one
 * template, which takes the step function as a parameter, runs it under the lock and answers the
 * view after letting go; the two readers keep the lock until their JSON is made.
 */
#include "apps/desktop/commands/history.hpp"

#include "apps/desktop/commands/decision_view.hpp"
#include "command/history.hpp"
#include "command/undo.hpp"

namespace parimonde::desktop::commands {

namespace {

struct OfDecision {
  std::string decision;
};

template <class Step>
Row stepping(std::string name, Step step) {
  return view_command<OfDecision>(
      std::move(name), Runs::Ordered, {{"decision", Required, &OfDecision::decision}},
      [step](Call& call, const OfDecision& args) -> Result<decisions::DecisionView> {
        {
          auto workspace = TRY(TRY(call.app())->store->lock());
          // The step's own result is dropped, so a call that found nothing to step over goes on to
          // the view like the others; only an error stops it.
          TRY(step(*workspace, args.decision));
        }
        // Reached with the lock released by the braces above, as view_of takes it again.
        return view_of(call, args.decision);
      });
}

}  // namespace

void add_history_commands(Table& table) {
  table.add(stepping("undo_last", command::undo_last));
  table.add(stepping("redo_last", command::redo_last));
  table.add(command<OfDecision>(
      "history_state", Runs::Ordered, {{"decision", Required, &OfDecision::decision}},
      shape::named("HistoryState"), [](Call& call, const OfDecision& args) -> Result<Json> {
        auto workspace = TRY(TRY(call.app())->store->lock());
        return Json{command::to_json(TRY(command::history_state(*workspace, args.decision)))};
      }));
  table.add(command<OfDecision>(
      "decision_history", Runs::Ordered, {{"decision", Required, &OfDecision::decision}},
      shape::list(shape::named("HistoryEntry")),
      [](Call& call, const OfDecision& args) -> Result<Json> {
        auto workspace = TRY(TRY(call.app())->store->lock());
        return Json{command::to_json(TRY(command::decision_history(*workspace, args.decision)))};
      }));
}

}  // namespace parimonde::desktop::commands
