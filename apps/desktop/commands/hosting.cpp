#include "apps/desktop/commands/hosting.hpp"

#include "apps/desktop/hosting/evaluator.hpp"
#include "apps/desktop/hosting/hosting.hpp"
#include "support/json_write.hpp"

namespace parimonde::desktop::commands {

namespace {

struct NoArgs {};
struct OfDecision {
  std::string decision;
};
struct OfRequest {
  std::string request;
};

Result<Json> status_json(hosting::Result<hosting::HostingStatus> status) {
  return Json{hosting::status_text(TRY(std::move(status)))};
}

Result<hosting::Around> around(Call& call) {
  Named* named = TRY(call.named());
  desktop::Presence* presence = TRY(call.presence());
  return hosting::Around{TRY(call.gathered_shared()), *presence, named->instance()};
}

}  // namespace

void add_hosting_commands(Table& table) {
  const auto status = shape::named("HostingStatus");
  table.add(grouped(
      "hosting", "offer",
      command<OfDecision>("start_hosting", Runs::Async,
                          {{"decision", Required, &OfDecision::decision}}, status,
                          [](Call& call, const OfDecision& args) -> Result<Json> {
                            AppState* app = TRY(call.app());
                            return status_json(
                                hosting::start_hosting(*app, TRY(around(call)), args.decision));
                          })));
  table.add(grouped(
      "hosting", "stop",
      command<OfDecision>("stop_hosting", Runs::Sync,
                          {{"decision", Required, &OfDecision::decision}}, status,
                          [](Call& call, const OfDecision& args) -> Result<Json> {
                            AppState* app = TRY(call.app());
                            return status_json(
                                hosting::stop_hosting(*app, TRY(around(call)), args.decision));
                          })));
  table.add(grouped("hosting", "status",
                    command<NoArgs>("hosting_status", Runs::Sync, {}, status,
                                    [](Call& call, const NoArgs&) -> Result<Json> {
                                      AppState* app = TRY(call.app());
                                      return status_json(hosting::hosting_status(*app));
                                    })));
  table.add(grouped(
      "hosting", "confirm",
      command<OfRequest>("confirm_request", Runs::Sync,
                         {{"request", Required, &OfRequest::request}}, status,
                         [](Call& call, const OfRequest& args) -> Result<Json> {
                           AppState* app = TRY(call.app());
                           return status_json(hosting::confirm_request(*app, args.request));
                         })));
  table.add(grouped(
      "hosting", "refuse",
      command<OfRequest>("refuse_request", Runs::Sync,
                         {{"request", Required, &OfRequest::request}}, status,
                         [](Call& call, const OfRequest& args) -> Result<Json> {
                           AppState* app = TRY(call.app());
                           return status_json(hosting::refuse_request(*app, args.request));
                         })));
  table.add(grouped("hosting", "newCode",
                    command<NoArgs>("new_code", Runs::Sync, {}, status,
                                    [](Call& call, const NoArgs&) -> Result<Json> {
                                      AppState* app = TRY(call.app());
                                      return status_json(hosting::new_pairing_code(*app));
                                    })));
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
