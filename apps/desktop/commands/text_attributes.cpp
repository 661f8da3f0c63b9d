/*
 * Registers three commands that edit one candidate's text attributes. Each handler reads its named
 * string arguments into a struct, takes the app state from the call and passes the shared store on
 * to a function in `decisions`, which does the work and returns the view to answer.
 */
#include "apps/desktop/commands/text_attributes.hpp"

#include "apps/desktop/commands/decision_view.hpp"
#include "apps/desktop/decisions/text_attributes.hpp"

namespace parimonde::desktop::commands {

namespace {

using kernel::CandidateId;

struct Typed {
  std::string decision;
  std::string candidate;
  std::string key;
  std::string text;
};
struct OfKey {
  std::string decision;
  std::string candidate;
  std::string key;
};

// `step` is what tells the two keyed commands apart: it must accept the store, the decision, a
// candidate id and the key. The handler captures it by value because it runs long after this
// function has returned.
template <class Step>
Row of_key(std::string name, Step step) {
  return view_command<OfKey>(
      std::move(name), Runs::Ordered,
      {{"decision", Required, &OfKey::decision},
       {"candidate", Required, &OfKey::candidate},
       {"key", Required, &OfKey::key}},
      [step](Call& call, const OfKey& args) -> Result<decisions::DecisionView> {
        // Without an app state the command ends here with that error, before the store pointer is
        // read.
        AppState* app = TRY(call.app());
        return TRY(step(*app->store, args.decision, CandidateId(args.candidate), args.key));
      });
}

}  // namespace

void add_text_attribute_commands(Table& table) {
  table.add(view_command<Typed>(
      "set_text_attribute", Runs::Ordered,
      {{"decision", Required, &Typed::decision},
       {"candidate", Required, &Typed::candidate},
       {"key", Required, &Typed::key},
       {"text", Required, &Typed::text}},
      [](Call& call, const Typed& args) -> Result<decisions::DecisionView> {
        AppState* app = TRY(call.app());
        return TRY(decisions::set_text_attribute(*app->store, args.decision,
                                                 CandidateId(args.candidate), args.key, args.text));
      }));
  table.add(of_key("remove_text_attribute", decisions::remove_text_attribute));
  table.add(of_key("confirm_attribute", decisions::confirm_attribute));
}

}  // namespace parimonde::desktop::commands
