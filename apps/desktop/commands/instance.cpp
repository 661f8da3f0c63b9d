/*
 * Adds two synchronous rows over the one Named object a call supplies: the first reads its
 * instance, the second renames it. Both write their answer with instance_json, so the page gets
 * the same shape from either.
 */
#include "apps/desktop/commands/instance.hpp"

#include "apps/desktop/core/named.hpp"

namespace parimonde::desktop::commands {

namespace {

struct NoArgs {};

struct Rename {
  std::string name;
};

}  // namespace

void add_instance_commands(Table& table) {
  table.add(command<NoArgs>("this_instance", Runs::Sync, {}, shape::named("Instance"),
                            [](Call& call, const NoArgs&) -> Result<Json> {
                              const Named* named = TRY(call.named());
                              return Json{instance_json(named->instance())};
                            }));
  table.add(command<Rename>("name_this_instance", Runs::Sync, {{"name", Required, &Rename::name}},
                            shape::named("Instance"),
                            [](Call& call, const Rename& args) -> Result<Json> {
                              Named* named = TRY(call.named());
                              // The inner TRY leaves with rename's failure before any JSON is
                              // written, so a refused name answers that failure instead of a
                              // record.
                              return Json{instance_json(TRY(named->rename(args.name)))};
                            }));
}

}  // namespace parimonde::desktop::commands
