// The folder preview commands, both synchronous and read-only:
//   "source_is_folder" {path}: true when the path names a folder (links followed), false
//     for anything else that exists; the system's error text when it cannot be examined.
//   "inspect_folder" {path}: the FolderPreview of the folder (a single file previews as
//     one loose file), or "{path} is not a folder".
#pragma once

#include "apps/desktop/commands/table.hpp"

namespace parimonde::desktop::commands {

void add_folder_preview_commands(Table& table);

}  // namespace parimonde::desktop::commands
