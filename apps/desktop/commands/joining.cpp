#include "apps/desktop/commands/joining.hpp"

#include "apps/desktop/core/presence.hpp"
#include "apps/desktop/joining/release.hpp"
#include "support/json_write.hpp"

namespace parimonde::desktop::commands {
namespace {

struct NoArgs {};

Json found_json(const std::optional<std::vector<network::pairing::Discovered>>& hosts) {
  support::json::Writer w;
  w.begin_object().key("listening").boolean(hosts.has_value()).key("hosts").begin_array();
  if (hosts)
    for (const auto& host : *hosts) network::pairing::write(w, host);
  w.end_array().end_object();
  return Json{w.take()};
}

}  // namespace

void add_joining_commands(Table& table) {
  table.add(grouped("joining", "discoverHosts",
                    command<NoArgs>("discover_hosts", Runs::Sync, {}, shape::named("Found"),
                                    [](Call& call, const NoArgs&) -> Result<Json> {
                                      desktop::Presence* presence = TRY(call.presence());
                                      return found_json(presence->found());
                                    })));
  table.add(grouped("joining", "leave",
                    command<NoArgs>("leave", Runs::Async, {}, shape::null(),
                                    [](Call& call, const NoArgs&) -> Result<Json> {
                                      joining::Joining* joining = TRY(call.joining());
                                      gathering::Gathered* gathered = TRY(call.gathered());
                                      TRY(joining::release(*joining, *gathered));
                                      return null_answer();
                                    })));
}

}  // namespace parimonde::desktop::commands
