// Commands that only a test build of the program registers, for driving the real window:
//   "probe_emit" {event: text, payload: text} (async): sends `event` with `payload` (JSON
//   text) from a worker thread, then answers null. A payload that is not JSON is refused.
//   "probe_commit" {decision: text, command: text}: commits one command of the log, given as
//   its stored text, for the decision through the one commit road, so a test can record what
//   the window has no control for (judgements attributed to other judges). Answers null.
#pragma once

#include "apps/desktop/commands/table.hpp"

namespace parimonde::desktop::commands::testing {

void add_probe_commands(Table& table);

}  // namespace parimonde::desktop::commands::testing
