// Display previews of camera-RAW pictures: which files get one, where this process keeps
// them, and the file a picture's preview is kept in. A preview is kept as
// <folder>/"previews"/<checksum>".jpg"; whoever develops one writes it there, and whoever
// shows a picture only looks.
#pragma once

#include <filesystem>
#include <optional>
#include <string_view>

namespace parimonde::desktop::previews {

// Whether the path's last component has a camera-RAW extension (nef, nrw, arw, sr2, srf,
// cr2, cr3, crw, dng, raf, orf, pef, rw2, srw, erf, mrw, 3fr, iiq, x3f), in any case.
// False without a file name, for a name without an extension or whose only dot comes
// first, and for "..".
bool wanted(const std::filesystem::path& path);

// The previews folder of this process: none until the set-up names it. Only the first
// naming counts; any thread may read it.
void set_folder(std::filesystem::path folder);
std::optional<std::filesystem::path> folder();

// Where the preview of the picture with this content checksum is kept under `folder`.
std::filesystem::path preview_file(const std::filesystem::path& folder, std::string_view checksum);

}  // namespace parimonde::desktop::previews
