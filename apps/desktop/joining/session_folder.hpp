// The session folder: one private folder a joined session, "parimonde-joined-" and a fresh
// UUID in the system's temporary folder (TMPDIR), owner only, made on first need. It is
// made anew, never adopted: a name already taken is a failure, not a folder to write into.
// Leaving deletes it with its files; the next placement makes another.
#pragma once

#include <filesystem>
#include <string_view>

#include "apps/desktop/joining/joining.hpp"

namespace parimonde::desktop::joining {

inline constexpr std::string_view kSessionFolderPrefix = "parimonde-joined-";

// Where material of content `key` called `called` lies in the session folder, making the
// folder when there is none yet; the file itself is not made. A folder that cannot be
// made answers the system's sentence and is tried again by the next call.
Result<std::filesystem::path> place_for(Joining& joining, std::string_view key,
                                        std::string_view called);

}  // namespace parimonde::desktop::joining
