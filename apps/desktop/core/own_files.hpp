// The program's own files that the file channel must never serve: the workspace database
// with its "-wal" and "-shm" companions, and "instance.json".
#pragma once

#include <filesystem>
#include <vector>

#include "apps/desktop/core/asset_scope.hpp"
#include "apps/desktop/core/folders.hpp"

namespace parimonde::desktop {

// Where those files lie (or will lie) for these folders; a home that is none adds nothing.
std::vector<std::filesystem::path> own_files(const Folders& folders);

// Protects each of them in `scope`.
void protect_own_files(AssetScope& scope, const Folders& folders);

}  // namespace parimonde::desktop
