// Whether a folder can be listed, by the file system's own permissions.
// "folder_of_file_is_readable" {path} asks it of the folder holding a chosen file, and
// "remember_folder" {path} of a folder the user chose so that it can be read; nothing is
// kept. Both run on the main thread and never fail: every problem answers false.
#pragma once

#include <filesystem>

#include "apps/desktop/commands/table.hpp"

namespace parimonde::desktop::commands {

// The folder can be opened for listing (the listing is closed at once, nothing read).
bool folder_is_listable(const std::filesystem::path& folder);
// The path's parent folder is listable; a path without one (empty, the root) is not.
bool folder_of_file_is_readable(const std::filesystem::path& path);

void add_bookmark_commands(Table& table);

}  // namespace parimonde::desktop::commands
