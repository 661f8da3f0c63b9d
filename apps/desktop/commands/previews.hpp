// Display previews of camera-RAW pictures, which the web view cannot decode: a JPEG in the
// previews folder's "previews" folder named "{checksum}.jpg" after the picture's content.
// "derive_previews" {decision} (async) writes the missing previews of the decision's raw
// pictures from the JPEG a camera embeds in its raw file, and answers how many it wrote.
// An existing preview is never rewritten; a raw file without an embedded JPEG gets none
// (the page shows its file-type card). The store lock is held only to read the candidates.
#pragma once

#include <cstdint>
#include <filesystem>
#include <optional>
#include <string_view>

#include "apps/desktop/commands/error.hpp"
#include "apps/desktop/commands/table.hpp"
#include "apps/desktop/core/app_state.hpp"

namespace parimonde::desktop::commands::previews {

// Writes `checksum`.jpg in `folder` from the raw file's embedded JPEG; false when the file
// holds none or it cannot be written (nothing is left behind).
bool develop(const std::filesystem::path& raw, const std::filesystem::path& folder,
             std::string_view checksum);

// The previews of the decision's wanted items under `root` (none: nothing is derived),
// and how many were written.
Result<std::uint64_t> derive(GuardedStore& store, std::string_view decision,
                             const std::optional<std::filesystem::path>& root);

}  // namespace parimonde::desktop::commands::previews

namespace parimonde::desktop::commands {
void add_preview_commands(Table& table);
}  // namespace parimonde::desktop::commands
