// A file of names loaded into the list box: its whole text, unchanged, or why not. It only
// fills the box; the box's text is what becomes names. Reads nothing but the one file,
// never a pipe, device or socket (which could keep the caller waiting), and never more
// than one byte over the limit. Any thread.
#pragma once

#include <cstdint>
#include <filesystem>
#include <string>

#include "apps/desktop/proposing/error.hpp"

namespace parimonde::desktop::proposing {

inline constexpr std::uint64_t kListFileLimit = 524'288;  // 512 KiB, accepted

// Refused with the system's sentence when the metadata or a read fails (a folder reads as
// "Is a directory"), as too large above kListFileLimit bytes, as not ordinary for a pipe,
// device or socket, and as not a text file when the bytes are not UTF-8. A byte-order mark
// is kept.
Result<std::string> read_list_file(const std::filesystem::path& path);

}  // namespace parimonde::desktop::proposing
