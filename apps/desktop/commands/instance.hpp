// The installation's name commands: "this_instance" answers {name, id}; "name_this_instance"
// {name} cleans and stores a new name and answers the record, or one refusal sentence.
#pragma once

#include <string>
#include <string_view>

#include "apps/desktop/commands/table.hpp"
#include "apps/desktop/core/named.hpp"

namespace parimonde::desktop::commands {

Instance this_instance(const Named& named);
support::Result<Instance, std::string> name_this_instance(Named& named, std::string_view name);

void add_instance_commands(Table& table);

}  // namespace parimonde::desktop::commands
