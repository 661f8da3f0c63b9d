// Judging a decision hosted on another machine, in the page's `joining` group:
//   "discover_hosts" (joining.discoverHosts, sync): the hosts heard on the local network so
//   far, as Found {"listening", "hosts"}; the first call starts browsing, which then runs
//   until the process ends. Never waits on the network and never fails: discovery that
//   cannot start, or cannot browse, answers listening false and is tried again next call.
//   "leave" (joining.leave, async): ends this window's part in a hosted decision, handing
//   back the pair in hand and deleting the session folder; null, also with nothing joined
//   or a host that cannot be reached (answered once the handing back has failed).
#pragma once

#include "apps/desktop/commands/table.hpp"

namespace parimonde::desktop::commands {

void add_joining_commands(Table& table);

}  // namespace parimonde::desktop::commands
