// The display-preview folder of this process: where developed previews of camera-RAW
// pictures are kept (each as "previews"/<checksum>".jpg" under it). None until the set-up
// names it; only the first naming counts, and any thread may read it.
#pragma once

#include <filesystem>
#include <optional>

namespace parimonde::desktop::previews {

void set_folder(std::filesystem::path folder);
std::optional<std::filesystem::path> folder();

}  // namespace parimonde::desktop::previews
