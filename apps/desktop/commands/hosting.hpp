// Hosting a comparison, in the page's `hosting` group; every row answers the whole
// HostingStatus (all empty while nothing is hosted):
//   "start_hosting" (hosting.offer, async) {decision}: offers the decision, starting the one
//   host server of the process on its first call; an unknown decision answers the store's
//   not-found sentence.
//   "stop_hosting" (hosting.stop, sync) {decision}: withdraws it; server, port and code stay.
//   "hosting_status" (hosting.status, sync).
//   "confirm_request" (hosting.confirm, sync) {request}: lets the waiting judge in unless
//   another admission of it stands against that; what the judge is told goes to its machine.
//   "refuse_request" (hosting.refuse, sync) {request}.
//   "new_code" (hosting.newCode, sync): a fresh pairing code.
// and one that answers the local evaluator's set-up instead, an McpSetup:
//   "mcp_setup" (hosting.mcpSetup, sync) {decision}: refused unless the decision is on offer.
// An unknown request changes nothing. The only failure of most is a poisoned lock.
#pragma once

#include "apps/desktop/commands/table.hpp"

namespace parimonde::desktop::commands {

void add_hosting_commands(Table& table);

}  // namespace parimonde::desktop::commands
