// Commands that only a test build of the program registers, for driving the real window:
//   "probe_emit" {event: text, payload: text} (async): sends `event` with `payload` (JSON
//   text) from a worker thread, then answers null. A payload that is not JSON is refused.
//   "answer_next_dialog" {service: text, answer: text} (sync): the next call of that window
//   service (a save or confirmation dialog) answers `answer` (JSON text) without showing
//   anything; answers queue up per service, first in first out.
//   "probe_commit" {decision: text, command: text}: commits one command of the log, given as
//   its stored text, for the decision through the one commit road, so a test can record what
//   the window has no control for (judgements attributed to other judges). Answers null.
#pragma once

#include <optional>
#include <string>
#include <string_view>

#include "apps/desktop/commands/table.hpp"

namespace parimonde::desktop::commands::testing {

void add_probe_commands(Table& table);

// The queued answer of the service's next call, taken off the queue; none when empty.
std::optional<std::string> next_dialog_answer(std::string_view service);

}  // namespace parimonde::desktop::commands::testing
