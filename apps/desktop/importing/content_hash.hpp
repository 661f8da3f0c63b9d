// A file's content hash (lower-case hexadecimal SHA-256 of its whole content), cached in the
// store under the file's fingerprint so that an unchanged file is read once for as long as
// the cache row lives. Runs on the locked store.
#pragma once

#include <filesystem>
#include <optional>
#include <string>

#include "store/store.hpp"

namespace parimonde::desktop::importing {

// None when the file cannot be fingerprinted, is not a regular file or cannot be read;
// nothing is cached then. A store error counts as a miss on reading and is ignored on
// writing.
std::optional<std::string> content_hash(store::Store& store, const std::filesystem::path& path);

}  // namespace parimonde::desktop::importing
