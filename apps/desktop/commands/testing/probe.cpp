#include "apps/desktop/commands/testing/probe.hpp"

#include "support/json.hpp"
#include "support/json_write.hpp"

namespace parimonde::desktop::commands::testing {

namespace {

struct Emit {
  std::string event;
  std::string payload;
};

}  // namespace

void add_probe_commands(Table& table) {
  table.add(command<Emit>(
      "probe_emit", Runs::Async,
      {{"event", Required, &Emit::event}, {"payload", Required, &Emit::payload}}, shape::null(),
      [](Call& call, const Emit& args) -> Result<Json> {
        const support::json::Document parsed = TRY(support::json::parse(args.payload));
        call.events().emit(args.event, support::json::write(parsed.root()));
        return null_answer();
      }));
}

}  // namespace parimonde::desktop::commands::testing
