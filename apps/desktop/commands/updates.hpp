// The update check's commands. "update_state" (sync) answers the
// standing without a request; "set_update_check" {on} and "recheck_updates" (async) check
// on a worker and answer the standing; "open_download_page" (sync) opens the kept
// release's page, the only address it can open being one the check accepted.
#pragma once

#include <memory>

#include "apps/desktop/commands/events.hpp"
#include "apps/desktop/commands/opening.hpp"
#include "apps/desktop/commands/table.hpp"

namespace parimonde::desktop::updating {
class Updates;
}  // namespace parimonde::desktop::updating

namespace parimonde::desktop::commands {

void add_update_commands(Table& table, UriOpener open = system_uri_opener());

// The launch check: on a thread of its own, one check, then the standing sent once as the
// event "update" (the page holds it until it listens). Returns at once. `events` must
// outlive the process's run.
void update_at_launch(std::shared_ptr<updating::Updates> updates, Events& events);

}  // namespace parimonde::desktop::commands
