#include "apps/desktop/commands/testing/probe.hpp"

#include "apps/desktop/commands/to_message.hpp"
#include "support/json.hpp"
#include "support/json_write.hpp"

namespace parimonde::desktop::commands::testing {

void add_probe_commands(Table& table) {
  table.add("probe_emit", Runs::async, [](Call& call) -> Reply {
    auto event = call.text("event");
    if (!event) return std::unexpected(event.error());
    auto payload = call.text("payload");
    if (!payload) return std::unexpected(payload.error());
    auto parsed = support::json::parse(*payload);
    if (!parsed) return std::unexpected(to_message(parsed.error()));
    call.events().emit(*event, support::json::write(parsed->root()));
    return null_answer();
  });
}

}  // namespace parimonde::desktop::commands::testing
