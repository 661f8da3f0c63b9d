/*
 * Adds the rows through which the owner's answers are recorded, put aside or withdrawn. Each
 * parses its arguments into a plain struct, fetches the AppState and calls one function of
 * decisions:: on its store. Three answer the resulting DecisionView by way of view_command;
 * note_blind answers null. All four are Runs::Ordered.
 */
#include "apps/desktop/commands/judgements.hpp"

#include "apps/desktop/commands/decision_view.hpp"
#include "apps/desktop/decisions/record.hpp"
#include "apps/desktop/decisions/skip.hpp"
#include "store/model/codec.hpp"
#include "store/model/judgement_provenance.hpp"

namespace parimonde::desktop::commands {

namespace {

namespace json = support::json;
using decisions::Choice;

struct Pair {
  std::string decision;
  std::string left;
  std::string right;
};

struct Withdrawal {
  std::string decision;
  std::string event;
};

struct Blind {
  std::string decision;
  bool on = false;
};

// The stored reader takes an item without "seen" as unseen; from the screen every item
// says whether it was seen.
json::Result<void> items_say_seen(const json::Value& sides) {
  // Values of another shape are passed over here and left to the stored reader, which sees the
  // same JSON next. This check looks for one missing key and nothing else.
  if (!sides.is_array()) return {};
  for (const json::Value& side : sides) {
    if (!side.is_object()) continue;
    const auto items = side.find("items");
    if (items == side.end() || !items->is_array()) continue;
    // With items [{"seen": true}, {}] the second one stops the walk and is named in the error. An
    // item with "seen": null passes, since only the key's presence is asked.
    for (const json::Value& item : *items)
      if (item.is_object() && !item.contains("seen"))
        return std::unexpected(json::missing_field("seen", &item));
  }
  return {};
}

json::Result<std::vector<store::model::SideViewing>> read_sides(const json::Value& v) {
  // Has to come before read_list: once an item without "seen" has been read as unseen, it can't be
  // told from one that said false.
  TRY(items_say_seen(v));
  return store::model::read_list(v, store::model::read_side_viewing);
}

}  // namespace

void add_judgement_commands(Table& table) {
  // Choice is the type record_choice itself takes, so the parsed arguments go on unchanged. A
  // field added to it reaches the store's side only if it is also listed here.
  table.add(view_command<Choice>(
      "record_choice", Runs::Ordered,
      {{"decision", Required, &Choice::decision},
       {"left", Required, &Choice::left},
       {"right", Required, &Choice::right},
       {"winner", Optional, &Choice::winner},
       {"blind", Required, &Choice::blind},
       {"inPlace", Required, &Choice::in_place},
       {"positionA", Optional, &Choice::position_a},
       {"sides", Optional, &Choice::sides, read_sides, shape::list(shape::named("SideViewing"))}},
      [](Call& call, const Choice& choice) -> Result<decisions::DecisionView> {
        AppState* app = TRY(call.app());
        return TRY(decisions::record_choice(*app->store, choice));
      }));
  table.add(view_command<Pair>(
      "skip_comparison", Runs::Ordered,
      {{"decision", Required, &Pair::decision},
       {"left", Required, &Pair::left},
       {"right", Required, &Pair::right}},
      [](Call& call, const Pair& args) -> Result<decisions::DecisionView> {
        AppState* app = TRY(call.app());
        return TRY(decisions::skip_comparison(*app->store, args.decision, args.left, args.right));
      }));
  table.add(view_command<Withdrawal>(
      "retire_event", Runs::Ordered,
      {{"decision", Required, &Withdrawal::decision}, {"eventId", Required, &Withdrawal::event}},
      [](Call& call, const Withdrawal& args) -> Result<decisions::DecisionView> {
        AppState* app = TRY(call.app());
        return TRY(decisions::retire_event(*app->store, args.decision, args.event));
      }));
  table.add(command<Blind>("note_blind", Runs::Ordered,
                           {{"decision", Required, &Blind::decision}, {"on", Required, &Blind::on}},
                           shape::null(), [](Call& call, const Blind& args) -> Result<Json> {
                             AppState* app = TRY(call.app());
                             // Runs before the null is built, so a note that could not be stored
                             // answers its failure.
                             TRY(decisions::note_blind(*app->store, args.decision, args.on));
                             return null_answer();
                           }));
}

}  // namespace parimonde::desktop::commands
