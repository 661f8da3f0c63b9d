// Content moves between machines by its hash, never by name. The found-here index says
// which file of this machine holds a content; the readers read a file whole within a limit,
// and the verified one also proves the bytes still have the hash they were asked for.
// The readers block on file input and take no lock: run them on blocking work.
#pragma once

#include <cstdint>
#include <filesystem>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "apps/desktop/gathering/gathered.hpp"
#include "support/io_error.hpp"
#include "ingest/scanning/manifest.hpp"

namespace parimonde::desktop::gathering {

using Bytes = std::vector<std::uint8_t>;

// Registers every hashed entry's path under its hash, a later one replacing an earlier,
// with the id of this machine that surveyed it; entries without a hash are passed over. A
// poisoned index registers nothing.
void now_serving(Gathered& gathered, std::string_view machine,
                 std::span<const ingest::manifest::Entry> entries);

// The path registered for exactly this hash, or none (also when the index is poisoned).
// The disk is not looked at: a file gone since is still answered, and reading it fails.
std::optional<std::filesystem::path> found_here(Gathered& gathered, std::string_view hash);
// The same with the machine id it was registered under.
std::optional<Here> here_of(Gathered& gathered, std::string_view hash);

// All of a regular file's bytes; none when it is longer than `limit`, by its size or by
// what a read finds (it grew meanwhile). At most limit + 1 bytes are ever read. Opened
// non-blocking and refused unless a regular file, so a pipe never makes it wait.
support::IoResult<std::optional<Bytes>> read_whole_up_to(const std::filesystem::path& path,
                                                        std::uint64_t limit);

// The same file's bytes as standard base64, appended to `out` while it is read, so that
// the text is the only whole copy in memory: false (and `out` as it was) when the file is
// longer than `limit`, by its size or by what a read finds.
support::IoResult<bool> encode_whole_up_to(const std::filesystem::path& path, std::uint64_t limit,
                                           std::string& out);

// read_whole_up_to's bytes when their SHA-256, as lower-case hexadecimal, is `hash`
// exactly; none for any failure, an over-long file or other content.
std::optional<Bytes> read_verified_up_to(const std::filesystem::path& path, std::string_view hash,
                                         std::uint64_t limit);

}  // namespace parimonde::desktop::gathering
