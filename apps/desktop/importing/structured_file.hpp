// What the two structured formats share: the file read whole, never more than
// kMaxStructuredBytes (a file that grew past it since its size was looked at is refused as
// too large), without blocking on a pipe or device.
#pragma once

#include <filesystem>
#include <string>

#include "apps/desktop/importing/error.hpp"

namespace parimonde::desktop::importing {

Result<std::string> read_whole(const std::filesystem::path& path);

}  // namespace parimonde::desktop::importing
