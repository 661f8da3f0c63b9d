// One opened regular file turned into what the rest of the program needs to know of it,
// without reading it whole: kind, size, modification time, a title from its name, the
// fingerprint, a picture's pixel size and a recording's facts.
#pragma once

#include <cstdint>
#include <filesystem>
#include <optional>
#include <string>

#include "ingest/kinds.hpp"
#include "ingest/media/audio_facts.hpp"
#include "ingest/open_file.hpp"
#include "support/io_error.hpp"

namespace parimonde::ingest {

// Files larger than this are described, but their picture size and audio facts are not
// measured.
inline constexpr std::uint64_t MEASURE_LIMIT = 2'147'483'648;

struct ScannedFile {
  std::filesystem::path path;      // the path it was found by
  std::filesystem::path relative;  // `path` without the scanned folder's components
  std::string title;
  FileKind kind = FileKind::Other;
  std::uint64_t size = 0;
  std::optional<std::int64_t> modified;  // ms since the epoch; none before it
  std::string fingerprint;
  std::optional<std::uint32_t> width, height;  // both or neither; pictures only
  std::optional<AudioFacts> audio;             // recordings only
};

// Describes the open regular file `file`, found by `path`; `relative` is taken from
// `base`. Reads at most 128 KiB for the fingerprint plus what the picture-size reader or
// the audio probe needs, rewinding the file before each. Takes the file and closes it.
// Fails only when the metadata, a read or a seek fails. `status` is the open file's own,
// when the caller has just read it; otherwise it is read here.
support::IoResult<ScannedFile> describe(const std::filesystem::path& path,
                                        const std::filesystem::path& base, OpenFile file,
                                        const struct stat* status = nullptr);

// A title from the file's name: the stem without leading dots, "_" and "-" as spaces,
// white space collapsed, the first character upper-cased ("my_holiday-photo_01.jpg" gives
// "My holiday photo 01"); "Untitled" when nothing is left or the stem is not UTF-8.
std::string title_from_name(const std::filesystem::path& path);

// `path` with `base`'s components removed from its front; `path` itself when it does not
// begin with them.
std::filesystem::path relative_to(const std::filesystem::path& path,
                                  const std::filesystem::path& base);

}  // namespace parimonde::ingest
