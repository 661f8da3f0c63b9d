// The one durable replacement of a small file the program owns. A reader sees either the
// whole old content or the whole new content, also after a crash: the bytes go into a
// hidden part file in the target's folder, ".{stem}.{pid}.{n}.part", which is synced
// and renamed over the target, and the folder is synced after the rename. Part files
// older than an hour that an earlier process left behind are removed when their target
// is written again. Any thread may call these at any time.
#pragma once

#include <cstdint>
#include <expected>
#include <filesystem>
#include <string>
#include <string_view>
#include <system_error>
#include <vector>

#include "support/io_error.hpp"

namespace parimonde::desktop::writing {

inline constexpr std::string_view kNoFolder = "a file with no directory to put it in";

// Replaces the file at `path` with `data`. Creates the folder and its parents when
// missing (0777 before the umask); the part file and the result have mode 0600. On any
// failure the part file is removed and the target is left as it was. A path with no
// parent folder (empty, or the root) is refused with kNoFolder.
support::IoResult<void> bytes(const std::filesystem::path& path, std::string_view data);

// The same into a folder that exists already: a folder that is missing (or was removed
// meanwhile) fails with the system's error and is not made again.
support::IoResult<void> bytes_into(const std::filesystem::path& path, std::string_view data);

// The stem of a part file's name: a name of at most 180 bytes is its own stem; a longer
// one is cut to at most 160 bytes on a UTF-8 character boundary, followed by "~" and the
// first 16 lower-case hexadecimal digits of the whole name's SHA-256.
std::string part_stem(std::string_view name);

// The target's file name as text: the last component when it is an ordinary, valid UTF-8
// name; "file" otherwise (a path ending in "." or "..", a name that is not UTF-8).
std::string name_as_text(const std::filesystem::path& path);

// The part file of a target named `name` in `folder` for process `pid` and call `n`.
std::filesystem::path part_path(const std::filesystem::path& folder, std::string_view name,
                                std::int64_t pid, std::uint64_t n);

// Entries of `folder` whose names are valid UTF-8, begin with "." and end with ".part",
// modified strictly more than an hour ago (not in the future); full paths.
std::vector<std::filesystem::path> stale_parts_in(const std::filesystem::path& folder);

// Removes the stale part files of the file `name` in `folder`, listing each folder at
// most once per process (the table of listed folders holds at most 256). Never fails.
void sweep_parts(const std::filesystem::path& folder, std::string_view name);

// Flushes the folder's entries to disk. Never fails.
void sync_folder(const std::filesystem::path& folder);

}  // namespace parimonde::desktop::writing
