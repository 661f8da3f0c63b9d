/*
 * Lists the files to withhold from the folders that are known and hands each to the scope; it only
 * builds paths and does not check that the files exist.
 */
#include "apps/desktop/core/own_files.hpp"

#include <string>

#include "apps/desktop/core/setup.hpp"

namespace parimonde::desktop {

std::vector<std::filesystem::path> own_files(const Folders& folders) {
  std::vector<std::filesystem::path> files;
  if (folders.data) {
    const std::filesystem::path db = *folders.data / kWorkspaceFile;
    files.push_back(db);
    // The suffix is added to the full name, giving "workspace.parim-wal", not a new extension or a
    // child path.
    files.push_back(db.string() + "-wal");
    files.push_back(db.string() + "-shm");
  }
  if (folders.config) files.push_back(*folders.config / kInstanceFile);
  return files;
}

void protect_own_files(AssetScope& scope, const Folders& folders) {
  for (const auto& file : own_files(folders)) scope.protect(file);
}

}  // namespace parimonde::desktop
