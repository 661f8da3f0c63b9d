// The structured file commands:
//   "inspect_structured_file" {path}: synchronous and read-only; reads the CSV or JSON table
//     and answers {"fields": [...], "records": n}, or the reading's sentence unchanged
//     ("Choose a .csv or .json file.", "Field names must be unique.", ...). Takes no lock:
//     it never touches the store.
#pragma once

#include "apps/desktop/commands/table.hpp"

namespace parimonde::desktop::commands {

void add_structured_commands(Table& table);

}  // namespace parimonde::desktop::commands
