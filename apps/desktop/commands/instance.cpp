#include "apps/desktop/commands/instance.hpp"

namespace parimonde::desktop::commands {

Instance this_instance(const Named& named) { return named.instance(); }

std::expected<Instance, std::string> name_this_instance(Named& named, std::string_view name) {
  return named.rename(name);
}

void add_instance_commands(Table& table) {
  table.add("this_instance", Runs::sync, [](Call& call) -> Reply {
    auto named = call.named();
    if (!named) return std::unexpected(named.error());
    return Json{instance_json(this_instance(**named))};
  });
  table.add("name_this_instance", Runs::sync, [](Call& call) -> Reply {
    auto named = call.named();
    if (!named) return std::unexpected(named.error());
    auto name = call.text("name");
    if (!name) return std::unexpected(name.error());
    auto out = name_this_instance(**named, *name);
    if (!out) return std::unexpected(out.error());
    return Json{instance_json(*out)};
  });
}

}  // namespace parimonde::desktop::commands
