/*
 * Registers the commands that list, search, create, rename, archive and delete decisions. Each
 * body fetches the application state and makes one call into decisions with the store. What comes
 * back sets the kind of command: rows are written out with json_text, a rename returns the
 * decision's view through view_command, and archiving and deleting answer null.
 */
#include "apps/desktop/commands/decision_list.hpp"

#include "apps/desktop/commands/decision_view.hpp"
#include "apps/desktop/decisions/decision_list.hpp"

namespace parimonde::desktop::commands {

namespace {

struct Query {
  std::string query;
};
struct Name {
  std::string name;
};
struct Rename {
  std::string decision;
  std::string name;
};
struct Archive {
  std::string decision;
  bool archived = false;
};
struct OfDecision {
  std::string decision;
};

}  // namespace

void add_decision_list_commands(Table& table) {
  // Takes no arguments: with an empty table nothing is read into OfDecision, its decision stays
  // empty and the body ignores it.
  table.add(command<OfDecision>(
      "list_decisions", Runs::Sync, {}, shape::list(shape::named("DecisionRow")),
      [](Call& call, const OfDecision&) -> Result<Json> {
        AppState* app = TRY(call.app());
        return Json{decisions::json_text(TRY(decisions::list_decisions(*app->store)))};
      }));
  // An empty query is still a present key, so it is not refused here and reaches search_decisions
  // as it was sent.
  table.add(command<Query>(
      "search_decisions", Runs::Sync, {{"query", Required, &Query::query}},
      shape::list(shape::named("DecisionRow")), [](Call& call, const Query& args) -> Result<Json> {
        AppState* app = TRY(call.app());
        return Json{
            decisions::json_text(TRY(decisions::search_decisions(*app->store, args.query)))};
      }));
  table.add(command<Name>(
      "create_decision", Runs::Sync, {{"name", Required, &Name::name}}, shape::named("DecisionRow"),
      [](Call& call, const Name& args) -> Result<Json> {
        AppState* app = TRY(call.app());
        return Json{decisions::json_text(TRY(decisions::create_decision(*app->store, args.name)))};
      }));
  table.add(view_command<Rename>(
      "rename_decision", Runs::Ordered,
      {{"decision", Required, &Rename::decision}, {"name", Required, &Rename::name}},
      [](Call& call, const Rename& args) -> Result<decisions::DecisionView> {
        AppState* app = TRY(call.app());
        return TRY(decisions::rename_decision(*app->store, args.decision, args.name));
      }));
  table.add(command<Archive>(
      "archive_decision", Runs::Ordered,
      {{"decision", Required, &Archive::decision}, {"archived", Required, &Archive::archived}},
      shape::null(), [](Call& call, const Archive& args) -> Result<Json> {
        AppState* app = TRY(call.app());
        // Success carries no value, so TRY serves only to return a failure; null is answered once
        // the change has gone through.
        TRY(decisions::archive_decision(*app->store, args.decision, args.archived));
        return null_answer();
      }));
  table.add(command<OfDecision>(
      "delete_archived_decision", Runs::Sync, {{"decision", Required, &OfDecision::decision}},
      shape::null(), [](Call& call, const OfDecision& args) -> Result<Json> {
        AppState* app = TRY(call.app());
        // As with archiving, a refusal from the store's side becomes the command's error, so a
        // null answer means the deletion succeeded.
        TRY(decisions::delete_archived_decision(*app->store, args.decision));
        return null_answer();
      }));
}

}  // namespace parimonde::desktop::commands
