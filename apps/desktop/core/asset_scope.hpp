// Which local files the page may load through the file channel. The rule is tested on a
// path whose symbolic links are already resolved (the caller resolves it):
// - every absolute path is allowed, except that no path component may begin with a dot
//   (a file inside a hidden folder is never served);
// - a file whose name ends in ".json" directly inside the application's configuration
//   folder is denied (the installation's name and the update preference lie there);
// - a file or folder the user dropped or picked is allowed for the rest of the run, even
//   inside a hidden folder; a folder with what lies directly inside it;
// - nothing under /proc or /sys is served (the process's own memory, environment and open
//   files are reachable there);
// - a protected file (the workspace database, its journal companions, "instance.json") is
//   never served, by whatever path it is reached: the caller compares the opened file's
//   device and inode with theirs (`protects`);
// - a denial wins over every allowance.
// Safe to use from several threads.
#pragma once

#include <filesystem>
#include <mutex>
#include <optional>
#include <set>
#include <vector>

#include <sys/types.h>

namespace parimonde::desktop {

class AssetScope {
 public:
  // `config_folder` is the configuration home joined with the identifier, or none. Both
  // the path as given and its resolved form are denied, so a configuration home reached
  // through a symbolic link is still covered.
  explicit AssetScope(std::optional<std::filesystem::path> config_folder);
  AssetScope(const AssetScope&) = delete;
  AssetScope& operator=(const AssetScope&) = delete;

  // `resolved` must already have its links resolved; relative paths are refused.
  bool allows(const std::filesystem::path& resolved) const;

  // A path the user dropped onto the window or picked in an open dialog (resolved, as
  // above). A folder admits itself and the entries directly inside it whose names do not
  // begin with a dot.
  void admit_file(const std::filesystem::path& resolved);
  void admit_folder(const std::filesystem::path& resolved);

  // A file never served. Its identity is read afresh at each check, so a file that does
  // not exist yet (a journal) or is replaced later is still covered.
  void protect(const std::filesystem::path& file);
  // Whether the file with this device and inode is a protected one.
  bool protects(dev_t device, ino_t inode) const;

 private:
  bool denied(const std::filesystem::path& p) const;
  std::set<std::filesystem::path> denied_folders_;
  mutable std::mutex mutex_;
  std::set<std::filesystem::path> files_;
  std::set<std::filesystem::path> folders_;
  std::vector<std::filesystem::path> protected_;
};

}  // namespace parimonde::desktop
