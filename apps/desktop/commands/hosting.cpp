/*
 * Puts hosting on the page: starting and stopping it for a decision, answering requests, renewing
 * the pairing code and reading the MCP setup. Six of the rows go through status_row, which finds
 * the application state, runs the row's own step and answers the HostingStatus it returned. Start
 * and stop also need what `around` collects from the call; the MCP row answers a shape of its own.
 */
#include "apps/desktop/commands/hosting.hpp"

#include "apps/desktop/hosting/evaluator.hpp"
#include "apps/desktop/hosting/hosting.hpp"
#include "support/json_write.hpp"

namespace parimonde::desktop::commands {

namespace {

// Lets rows without arguments use the same templates, with an empty argument list.
struct NoArgs {};
struct OfDecision {
  std::string decision;
};
struct OfRequest {
  std::string request;
};

// A row of the `hosting` group answering the status that `build` makes of the application
// state, the call and its arguments.
template <class A, class Build>
Row status_row(std::string function, std::string name, Runs runs,
               std::initializer_list<Arg<A>> args, Build build) {
  // A row has two names: start_hosting as a command, for example, is `offer` within the page's
  // hosting group.
  return grouped("hosting", std::move(function),
                 command<A>(std::move(name), runs, args, shape::named("HostingStatus"),
                            [build = std::move(build)](Call& call, const A& a) -> Result<Json> {
                              AppState* app = TRY(call.app());
                              return Json{hosting::status_text(TRY(build(*app, call, a)))};
                            }));
}

// Collects what starting and stopping need beyond the application state. The first lookup that
// fails decides the error, and the name is asked for first.
Result<hosting::Around> around(Call& call) {
  Named* named = TRY(call.named());
  // Qualified because a plain Presence in the commands namespace says whether an argument is
  // required.
  desktop::Presence* presence = TRY(call.presence());
  return hosting::Around{TRY(call.gathered_shared()), *presence, named->instance()};
}

}  // namespace

void add_hosting_commands(Table& table) {
  using Status = Result<hosting::HostingStatus>;  // the command layer's error
  table.add(status_row<OfDecision>(
      "offer", "start_hosting", Runs::Async, {{"decision", Required, &OfDecision::decision}},
      [](const AppState& app, Call& call, const OfDecision& a) -> Status {
        // `around` is resolved before start_hosting is entered, so a failed lookup starts nothing.
        // The outer TRY opens hosting's result and the declared return type wraps it again, which
        // turns a hosting error into the command layer's.
        return TRY(hosting::start_hosting(app, TRY(around(call)), a.decision));
      }));
  table.add(status_row<OfDecision>(
      "stop", "stop_hosting", Runs::Sync, {{"decision", Required, &OfDecision::decision}},
      [](const AppState& app, Call& call, const OfDecision& a) -> Status {
        return TRY(hosting::stop_hosting(app, TRY(around(call)), a.decision));
      }));
  table.add(status_row<NoArgs>("status", "hosting_status", Runs::Sync, {},
                               [](const AppState& app, Call&, const NoArgs&) -> Status {
                                 return TRY(hosting::hosting_status(app));
                               }));
  table.add(status_row<OfRequest>("confirm", "confirm_request", Runs::Sync,
                                  {{"request", Required, &OfRequest::request}},
                                  [](const AppState& app, Call&, const OfRequest& a) -> Status {
                                    return TRY(hosting::confirm_request(app, a.request));
                                  }));
  table.add(status_row<OfRequest>("refuse", "refuse_request", Runs::Sync,
                                  {{"request", Required, &OfRequest::request}},
                                  [](const AppState& app, Call&, const OfRequest& a) -> Status {
                                    return TRY(hosting::refuse_request(app, a.request));
                                  }));
  table.add(status_row<NoArgs>("newCode", "new_code", Runs::Sync, {},
                               [](const AppState& app, Call&, const NoArgs&) -> Status {
                                 return TRY(hosting::new_pairing_code(app));
                               }));
  // Built without status_row because it answers McpSetup and not a HostingStatus; own_executable()
  // is asked afresh on each call.
  table.add(
      grouped("hosting", "mcpSetup",
              command<OfDecision>(
                  "mcp_setup", Runs::Sync, {{"decision", Required, &OfDecision::decision}},
                  shape::named("McpSetup"), [](Call& call, const OfDecision& args) -> Result<Json> {
                    AppState* app = TRY(call.app());
                    return Json{hosting::mcp_setup_text(
                        TRY(hosting::mcp_setup(*app, args.decision, hosting::own_executable())))};
                  })));
}

}  // namespace parimonde::desktop::commands
