// The only ways a path becomes an open file. Three things are guarded: a pipe, device or
// socket is never read (opening never waits for a writer); a file found by a folder walk
// is opened only if it is the very file the walk saw; and while a folder is read, nothing
// outside it is: a link may lead only to a file inside the folder, and a file whose folders
// were re-pointed elsewhere meanwhile is refused. Every check is made on the open
// descriptor, not on the path again.
//
// Refusals are sentences written to follow the file's name; the caller keeps the path
// beside them. Other failures are the system's error texts. Nothing here keeps state; the
// calls block and may run on any thread.
#pragma once

#include <sys/stat.h>

#include <expected>
#include <filesystem>
#include <optional>
#include <string>
#include <string_view>

#include "ingest/open_file.hpp"
#include "support/io_error.hpp"
#include "support/result.hpp"

namespace parimonde::ingest {

inline constexpr std::string_view NOT_ORDINARY =
    "is not an ordinary file (a pipe, device or socket), so it has not been opened";
inline constexpr std::string_view CHANGED =
    "changed while the folder was being read, so it has not been opened. Reading the folder "
    "again picks it up as it is now.";
inline constexpr std::string_view LINK_OUTSIDE =
    "is a link to a file outside this folder, so it has not been followed. Copy the file into "
    "the folder to include it.";
inline constexpr std::string_view NO_LONGER_INSIDE =
    "is no longer inside the folder being read (a folder above it now leads somewhere else), so "
    "it has not been opened. Reading the folder again picks it up as it is now.";

// A file's identity: two paths or descriptors name the same file exactly when these match.
struct FileId {
  dev_t device = 0;
  ino_t inode = 0;
  static FileId of(const struct stat& st) { return {st.st_dev, st.st_ino}; }
  bool operator==(const FileId&) const = default;
};

// What a walk saw of an entry, without following a final link.
struct Seen {
  bool link = false;
  FileId id;
  static Seen of(const struct stat& lstat_result) {
    return {S_ISLNK(lstat_result.st_mode), FileId::of(lstat_result)};
  }
};

// Opens a regular file for reading (non-blocking, which changes nothing for a regular file).
// Anything else, a folder included, is refused with NOT_ORDINARY as an invalid-input error.
support::IoResult<OpenFile> open_ordinary(const std::filesystem::path& path);

// Opens an entry a walk listed with `seen`. The open file must be a regular file (else
// NOT_ORDINARY) and the file the walk saw, or for a link the link's target, which must lie
// inside `root` (else CHANGED, or link_stays_inside's refusal). With a root, the open file
// must still sit inside it (sits_inside). `root` is the canonical path of the folder being
// read; without one every link is refused and nothing else is checked for containment.
// `opened`, when given, receives the open file's status as it was checked. `folder`, when
// not -1, is the open folder that a walk vetted and listed the entry in: an entry that is
// no link is then opened in that folder by its name, never through a link, and so needs
// no check of where it sits.
support::Result<OpenFile, std::string> open_vetted(
    const std::filesystem::path& path, const Seen& seen,
    const std::optional<std::filesystem::path>& root, struct stat* opened = nullptr,
    int folder = -1);

// For a path that is a link: its canonical target when that lies inside `root`;
// LINK_OUTSIDE otherwise (always without a root); the system's text when it cannot be
// resolved (dangling, a loop).
support::Result<std::filesystem::path, std::string> link_stays_inside(
    const std::filesystem::path& path, const std::optional<std::filesystem::path>& root);

// Whether `file`, opened by `path`, still lies inside `root`: where the kernel says the
// descriptor is, or failing that the canonical `path` if it is still the same file (else
// CHANGED). Outside by name, it still counts as inside when that location or one of its
// ancestors is the root folder itself (same identity); otherwise NO_LONGER_INSIDE.
support::Result<void, std::string> sits_inside(const OpenFile& file,
                                               const std::filesystem::path& path,
                                               const std::filesystem::path& root);

// The metadata of `path`, following a final link or not.
support::IoResult<struct stat> metadata_of(const std::filesystem::path& path, bool follow_links);

// Whether `root`'s components are a prefix of `path`'s (/a/bc is not inside /a/b).
bool is_inside(const std::filesystem::path& path, const std::filesystem::path& root);

}  // namespace parimonde::ingest
