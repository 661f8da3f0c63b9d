/*
 * Tests a folder by opening it with opendir and closing it at once, and offers that test as two
 * commands. A question about a file is first turned into one about its parent folder, so both
 * commands end in the same probe.
 */
#include "apps/desktop/commands/bookmarks.hpp"

#include <string>

#include <dirent.h>

namespace parimonde::desktop::commands {

bool folder_is_listable(const std::filesystem::path& folder) {
  if (folder.empty()) return false;
  DIR* listing = ::opendir(folder.c_str());
  if (listing == nullptr) return false;
  ::closedir(listing);
  return true;
}

bool folder_of_file_is_readable(const std::filesystem::path& path) {
  // The parent of "/" is "/" itself, so without this check the root would be probed as its own
  // folder. A bare "a.txt" passes here but has an empty parent, which folder_is_listable answers
  // with false.
  if (path.empty() || path == path.root_path()) return false;
  return folder_is_listable(path.parent_path());
}

void add_bookmark_commands(Table& table) {
  struct Path {
    std::string path;
  };
  table.add(command<Path>("folder_of_file_is_readable", Runs::Sync,
                          {{"path", Required, &Path::path}}, shape::flag(),
                          [](Call&, const Path& args) -> Result<Json> {
                            return Json{folder_of_file_is_readable(args.path) ? "true" : "false"};
                          }));
  table.add(command<Path>("remember_folder", Runs::Sync, {{"path", Required, &Path::path}},
                          shape::flag(), [](Call&, const Path& args) -> Result<Json> {
                            return Json{folder_is_listable(args.path) ? "true" : "false"};
                          }));
}

}  // namespace parimonde::desktop::commands
