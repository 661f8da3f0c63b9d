/*
 * Walks a directory tree and reports what it finds to a visitor as files, hidden entries or
 * refusals. Walk::run keeps a stack of folders to read; read_folder lists one and passes each name
 * to take, which pushes subfolders back on the stack or reports the entry. With vetting on and a
 * root given, a folder is opened and checked first, and that descriptor then serves both the
 * listing and the lookup of its names. A refusal does not stop the rest of the walk.
 */
#include "ingest/scanning/folder_walk.hpp"

#include <dirent.h>
#include <fcntl.h>
#include <unistd.h>

#include <cerrno>
#include <memory>
#include <optional>
#include <vector>

#include "ingest/path_names.hpp"
#include "ingest/vetted.hpp"
#include "support/utf8.hpp"

namespace parimonde::ingest {
namespace fs = std::filesystem;
namespace {

struct DirClose {
  void operator()(DIR* d) const { ::closedir(d); }
};

class Walk {
 public:
  Walk(const std::optional<fs::path>& root, WalkOptions options, WalkVisitor& visitor)
      : root_(root), options_(options), visitor_(visitor) {}

  void run(const fs::path& top) {
    // An explicit stack keeps deep trees from growing the call stack; the folder pushed last is
    // read first.
    std::vector<fs::path> folders{top};
    while (!folders.empty()) {
      fs::path dir = std::move(folders.back());
      folders.pop_back();
      if (options_.vet_folders && root_) {
        auto folder = vet_folder(dir);
        if (folder) read_folder(dir, folders, *folder);
      } else {
        read_folder(dir, folders, OpenFile());
      }
    }
  }

 private:
  // The folder opened, when it is still a folder inside the root.
  std::optional<OpenFile> vet_folder(const fs::path& dir) {
    // O_NONBLOCK keeps the open from waiting if the path now names a FIFO, which the S_ISDIR test
    // below then refuses.
    const int fd = ::open(dir.c_str(), O_RDONLY | O_NONBLOCK | O_NOCTTY | O_CLOEXEC);
    if (fd < 0) {
      visitor_.refused(dir, support::IoError::last().message());
      return std::nullopt;
    }
    OpenFile folder(fd);
    auto st = folder.status();
    if (!st) {
      visitor_.refused(dir, st.error().message());
      return std::nullopt;
    }
    if (!S_ISDIR(st->st_mode)) {
      visitor_.refused(dir, std::string(CHANGED));
      return std::nullopt;
    }
    auto inside = sits_inside(folder, dir, *root_);
    if (!inside) {
      visitor_.refused(dir, std::move(inside.error()));
      return std::nullopt;
    }
    return folder;
  }

  // Lists `dir`; through `folder` when it is open, so that what is listed is the folder
  // that was vetted, whatever its path names by now.
  void read_folder(const fs::path& dir, std::vector<fs::path>& folders, const OpenFile& folder) {
    DIR* opened = nullptr;
    if (folder.fd() >= 0) {
      // closedir also closes the descriptor the listing was made from, so the listing gets a
      // duplicate and the vetted one stays open for looking up entries.
      if (const int copy = ::fcntl(folder.fd(), F_DUPFD_CLOEXEC, 0); copy >= 0) {
        opened = ::fdopendir(copy);
        if (opened == nullptr) ::close(copy);
      }
    } else {
      opened = ::opendir(dir.c_str());
    }
    std::unique_ptr<DIR, DirClose> listing(opened);
    if (!listing) {
      visitor_.refused(dir, support::IoError::last().message());
      return;
    }
    for (;;) {
      // readdir returns null both at the end and on failure, and only errno tells them apart, so
      // it is cleared before each call.
      errno = 0;
      const dirent* entry = ::readdir(listing.get());
      if (entry == nullptr) {
        // What was listed before a failure stands.
        if (errno != 0) visitor_.refused(dir, support::IoError::last().message());
        return;
      }
      const std::string_view name = entry->d_name;
      if (name == "." || name == "..") continue;
      take(dir / name, name, folders, folder.fd());
    }
  }

  void take(const fs::path& full, std::string_view name, std::vector<fs::path>& folders,
            int folder) {
    if (hidden_name(name)) return visitor_.hidden(full);
    const auto seen = folder >= 0 ? entry_status(folder, name) : metadata_of(full, false);
    if (!seen) return visitor_.refused(full, seen.error().message());
    // For a link this is replaced by the target's status, while `seen` keeps the link's own; the
    // visitor receives both.
    struct stat status = *seen;
    if (S_ISLNK(seen->st_mode)) {
      const auto target = metadata_of(full, true);
      if (!target) return visitor_.refused(full, target.error().message());
      // Skipping these also keeps a link to a parent folder from sending the walk round in
      // circles.
      if (S_ISDIR(target->st_mode)) return;  // links to folders are not followed
      auto inside = link_stays_inside(full, root_);
      if (!inside) return visitor_.refused(full, std::move(inside.error()));
      status = *target;
    } else if (S_ISDIR(seen->st_mode)) {
      if (options_.recursive) folders.push_back(full);
      return;
    }
    if (!S_ISREG(status.st_mode)) return visitor_.refused(full, std::string(NOT_ORDINARY));
    visitor_.file(full, *seen, status, folder);
  }

  // The entry's own status, a final link not followed, looked up in the open folder.
  static support::IoResult<struct stat> entry_status(int folder, std::string_view name) {
    // The name is copied into a string because fstatat needs a terminating null, which a
    // string_view does not promise.
    struct stat st {};
    if (::fstatat(folder, std::string(name).c_str(), &st, AT_SYMLINK_NOFOLLOW) != 0)
      return std::unexpected(support::IoError::last());
    return st;
  }

  const std::optional<fs::path>& root_;
  const WalkOptions options_;
  WalkVisitor& visitor_;
};

}  // namespace

bool hidden_name(std::string_view name) {
  // A name that is not UTF-8 counts as visible even with a leading dot, so take goes on to examine
  // it.
  if (!support::valid_utf8(name)) return false;
  return name.starts_with('.') || name == "Thumbs.db" || name == "desktop.ini";
}

void walk_folder(const fs::path& top, const std::optional<fs::path>& root, WalkOptions options,
                 WalkVisitor& visitor) {
  Walk(root, options, visitor).run(top);
}

}  // namespace parimonde::ingest
