// The one folder walk of the module, shared by the folder scan and the corpus survey. It
// never enters a link to a folder, never takes a link whose target leaves the root, and
// hands on only regular files (or links to them); it opens no file itself. What it passes
// over it reports to the visitor, which decides whether that is worth a word.
#pragma once

#include <sys/stat.h>

#include <filesystem>
#include <optional>
#include <string>
#include <string_view>

namespace parimonde::ingest {

// Hidden or system clutter: a valid UTF-8 name beginning with ".", or exactly "Thumbs.db"
// or "desktop.ini". A name that is not UTF-8 is never hidden.
bool hidden_name(std::string_view name);

// What a walk meets. Each call has the entry's path: the folder's path as walked joined
// with the entry's name.
class WalkVisitor {
 public:
  virtual ~WalkVisitor() = default;
  // A hidden name, passed over (a hidden folder is not entered).
  virtual void hidden(const std::filesystem::path&) {}
  // Something not taken and why: a folder that could not be opened, listed or vetted, an
  // entry whose status could not be read, a dangling link, a link leaving the root, or a
  // pipe, socket or device (NOT_ORDINARY). Links to folders are passed over silently.
  virtual void refused(const std::filesystem::path&, std::string) {}
  // A regular file, or a link to one inside the root. `seen` is the entry's own status
  // (a final link not followed), `status` that of the file it names (`seen` but for links).
  // `folder` is the open descriptor of the vetted folder the entry was listed in, for the
  // length of the call, or -1 when the walk vets no folders.
  virtual void file(const std::filesystem::path& path, const struct stat& seen,
                    const struct stat& status, int folder) = 0;
};

struct WalkOptions {
  bool recursive = true;  // enter sub-folders
  // Before listing a folder, check on its open descriptor that it is still a folder that
  // sits inside the root (only when there is a root); the folder is then listed and its
  // entries looked at through that descriptor.
  bool vet_folders = true;
};

// Walks `top` folder by folder, last found first; the order of calls is not sorted.
// `root` is the canonical path of `top`; without one, every link is refused.
void walk_folder(const std::filesystem::path& top, const std::optional<std::filesystem::path>& root,
                 WalkOptions options, WalkVisitor& visitor);

}  // namespace parimonde::ingest
