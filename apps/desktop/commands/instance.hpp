// The installation's name commands: "this_instance" {} answers {name, id};
// "name_this_instance" {name} cleans and stores a new name and answers the record, or one
// refusal sentence.
#pragma once

#include "apps/desktop/commands/table.hpp"

namespace parimonde::desktop::commands {

void add_instance_commands(Table& table);

}  // namespace parimonde::desktop::commands
