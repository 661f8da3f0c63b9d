#include "apps/desktop/commands/testing/probe.hpp"

#include "apps/desktop/commands/to_message.hpp"
#include "support/json.hpp"
#include "support/json_write.hpp"

namespace parimonde::desktop::commands::testing {

void add_probe_commands(Table& table) {
  table.add("probe_emit", Runs::async, [](Call& call) -> Result<Json> {
    const std::string event = TRY(call.text("event"));
    const std::string payload = TRY(call.text("payload"));
    const support::json::Document parsed = TRY(support::json::parse(payload));
    call.events().emit(event, support::json::write(parsed.root()));
    return null_answer();
  });
}

}  // namespace parimonde::desktop::commands::testing
