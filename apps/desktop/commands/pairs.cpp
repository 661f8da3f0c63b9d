/*
 * Registers commands that read or change what is known of one pair in a decision, and one that
 * lists the conflicts in its history. A row binds JSON argument keys to the members of a small
 * struct; its body takes the app state from the call, hands the store to a function in decisions
 * and answers with that result as JSON. TRY returns the first failure from the body, so it becomes
 * the command's refusal. The rows are Ordered, so a read sent after a note was set runs after that
 * change.
 */
#include "apps/desktop/commands/pairs.hpp"

#include "apps/desktop/commands/decision_view.hpp"
#include "apps/desktop/decisions/conflicts.hpp"
#include "apps/desktop/decisions/notes.hpp"
#include "apps/desktop/decisions/standing.hpp"
#include "kernel/conflict.hpp"
#include "support/json_write.hpp"

namespace parimonde::desktop::commands {

namespace {

struct Standing {
  std::string decision;
  std::string a;
  std::string b;
};

struct Pair {
  std::string decision;
  std::string left;
  std::string right;
};

// The note is a required key, so clearing it means sending blank text, not leaving the key out.
struct Note {
  std::string decision;
  std::string left;
  std::string right;
  std::string note;
};

struct OfDecision {
  std::string decision;
};

}  // namespace

void add_pair_commands(Table& table) {
  table.add(command<Standing>(
      "pair_standing", Runs::Ordered,
      {{"decision", Required, &Standing::decision},
       {"a", Required, &Standing::a},
       {"b", Required, &Standing::b}},
      shape::named("PairStanding"), [](Call& call, const Standing& args) -> Result<Json> {
        AppState* app = TRY(call.app());
        return Json{decisions::json_text(
            TRY(decisions::pair_standing(*app->store, args.decision, args.a, args.b)))};
      }));
  table.add(command<Pair>(
      "comparison_note", Runs::Ordered,
      {{"decision", Required, &Pair::decision},
       {"left", Required, &Pair::left},
       {"right", Required, &Pair::right}},
      shape::nullable(shape::text()), [](Call& call, const Pair& args) -> Result<Json> {
        AppState* app = TRY(call.app());
        const auto note =
            TRY(decisions::comparison_note(*app->store, args.decision, args.left, args.right));
        support::json::Writer w;
        // With no note the optional is empty and the answer is null, which the nullable shape
        // above declares.
        w.optional(note);
        return Json{w.take()};
      }));
  table.add(view_command<Note>(
      "set_comparison_note", Runs::Ordered,
      {{"decision", Required, &Note::decision},
       {"left", Required, &Note::left},
       {"right", Required, &Note::right},
       {"note", Required, &Note::note}},
      [](Call& call, const Note& args) -> Result<decisions::DecisionView> {
        AppState* app = TRY(call.app());
        return TRY(decisions::set_comparison_note(*app->store, args.decision, args.left,
                                                  args.right, args.note));
      }));
  table.add(command<OfDecision>(
      "historical_conflicts", Runs::Ordered, {{"decision", Required, &OfDecision::decision}},
      shape::list(shape::any()), [](Call& call, const OfDecision& args) -> Result<Json> {
        AppState* app = TRY(call.app());
        const auto conflicts = TRY(decisions::historical_conflicts(*app->store, args.decision));
        // The elements are declared as any, so the schema says nothing of a conflict's members.
        return Json{kernel::conflicts_json(conflicts)};
      }));
}

}  // namespace parimonde::desktop::commands
