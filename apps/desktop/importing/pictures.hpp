// The pictures folder: pictures found in documents, each stored once under the SHA-256 of
// its bytes and the extension its bytes show ("{64 hex}.png"), never the name or kind a
// document gives. A stored file is written whole through a part file and a rename, so an
// interrupted write never leaves a truncated picture under the final name; a regular file
// already bearing the name is the stored copy and is not written again. Any thread.
#pragma once

#include <filesystem>
#include <optional>
#include <string>

#include "ingest/opened.hpp"

namespace parimonde::desktop::importing {

// The stored picture's full path as text (U+FFFD for bytes that are not UTF-8), creating
// the folder and its parents when missing; none when the bytes are no picture kind this
// program shows, the folder cannot be made or the write fails. The cause is dropped.
std::optional<std::string> write_picture(const std::filesystem::path& folder,
                                         const ingest::Inline& picture);

}  // namespace parimonde::desktop::importing
