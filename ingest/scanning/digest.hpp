// The two content digests used across the program, both SHA-256 written as 64 lower-case
// hexadecimal characters: the fingerprint, a cheap cache key from a file's size,
// modification time and sampled bytes, and the whole-content hash.
#pragma once

#include <sys/stat.h>

#include <cstdint>
#include <filesystem>
#include <optional>
#include <string>

#include "ingest/open_file.hpp"
#include "support/io_error.hpp"

namespace parimonde::ingest {

// SHA-256 over `size` and `modified_ms` (8 bytes each, little-endian), one read request of
// up to 64 KiB at the file's current position and, only when `size` is above 128 KiB, one
// read request of up to 64 KiB from 64 KiB before the end. A file of 64 KiB + 1 to 128 KiB
// is fingerprinted by its first 64 KiB alone. A failed read or seek fails it.
support::IoResult<std::string> fingerprint_of(OpenFile& file, std::uint64_t size,
                                              std::int64_t modified_ms);

// Opens `path` with open_ordinary and fingerprints it with its own size and modification
// time (0 when it has none).
support::IoResult<std::string> fingerprint(const std::filesystem::path& path);

// SHA-256 of everything from the file's current position to its end, read in blocks of
// 64 KiB; a failed read fails it.
support::IoResult<std::string> hash_of(OpenFile& file);

// The modification time in whole milliseconds since the epoch; none before the epoch.
std::optional<std::int64_t> modified_ms(const struct stat& st);

}  // namespace parimonde::ingest
