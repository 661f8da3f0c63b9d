#include "apps/desktop/commands/instance.hpp"

namespace parimonde::desktop::commands {

Instance this_instance(const Named& named) { return named.instance(); }

support::Result<Instance, std::string> name_this_instance(Named& named, std::string_view name) {
  return named.rename(name);
}

void add_instance_commands(Table& table) {
  table.add("this_instance", Runs::sync, [](Call& call) -> Result<Json> {
    Named* named = TRY(call.named());
    return Json{instance_json(this_instance(*named))};
  });
  table.add("name_this_instance", Runs::sync, [](Call& call) -> Result<Json> {
    Named* named = TRY(call.named());
    const std::string name = TRY(call.text("name"));
    return Json{instance_json(TRY(name_this_instance(*named, name)))};
  });
}

}  // namespace parimonde::desktop::commands
