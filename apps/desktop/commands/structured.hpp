// The structured file commands:
//   "inspect_structured_file" {path}: synchronous and read-only; reads the CSV or JSON table
//     and answers {"fields": [...], "records": n}, or the reading's sentence unchanged
//     ("Choose a .csv or .json file.", "Field names must be unique.", ...). Takes no lock:
//     it never touches the store.
//   "import_structured_file" {decision, path, nameField, relatedFiles?, ocrImages?}:
//     synchronous; one new candidate per named record (at least two), with the files
//     beside the table that a name owns when relatedFiles is true, as one undoable import
//     (apps/desktop/commands/structured_import.hpp). Answers the decision's view, or the
//     refusal's sentence with nothing written.
#pragma once

#include "apps/desktop/commands/table.hpp"

namespace parimonde::desktop::commands {

void add_structured_commands(Table& table);

}  // namespace parimonde::desktop::commands
