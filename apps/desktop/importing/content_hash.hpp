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

// content_hash in its two halves, for a caller that must not read whole files while it holds
// the store's lock: the file's fingerprint with the hash cached under it, if any, looked up
// under the lock (none when the file cannot be fingerprinted) ...
struct Fingerprinted {
  std::string fingerprint;
  std::optional<std::string> cached;
};
std::optional<Fingerprinted> cached_content_hash(store::Store& store,
                                                 const std::filesystem::path& path);
// ... and the whole file read and hashed without the store; none when it cannot be opened
// or read. Its hash is then kept with `Caches::remember_content_hash` under the fingerprint.
std::optional<std::string> hash_file(const std::filesystem::path& path);

}  // namespace parimonde::desktop::importing
