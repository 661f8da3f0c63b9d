#include "ingest/scanning/folder_walk.hpp"

#include <dirent.h>
#include <fcntl.h>

#include <cerrno>
#include <memory>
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
    std::vector<fs::path> folders{top};
    while (!folders.empty()) {
      fs::path dir = std::move(folders.back());
      folders.pop_back();
      if (options_.vet_folders && root_ && !vet_folder(dir)) continue;
      read_folder(dir, folders);
    }
  }

 private:
  // Whether `dir` is still a folder inside the root.
  bool vet_folder(const fs::path& dir) {
    const int fd = ::open(dir.c_str(), O_RDONLY | O_NONBLOCK | O_NOCTTY | O_CLOEXEC);
    if (fd < 0) {
      visitor_.refused(dir, support::IoError::last().message());
      return false;
    }
    const OpenFile folder(fd);
    auto st = folder.status();
    if (!st) {
      visitor_.refused(dir, st.error().message());
      return false;
    }
    if (!S_ISDIR(st->st_mode)) {
      visitor_.refused(dir, std::string(CHANGED));
      return false;
    }
    auto inside = sits_inside(folder, dir, *root_);
    if (!inside) {
      visitor_.refused(dir, std::move(inside.error()));
      return false;
    }
    return true;
  }

  void read_folder(const fs::path& dir, std::vector<fs::path>& folders) {
    std::unique_ptr<DIR, DirClose> listing(::opendir(dir.c_str()));
    if (!listing) {
      visitor_.refused(dir, support::IoError::last().message());
      return;
    }
    for (;;) {
      errno = 0;
      const dirent* entry = ::readdir(listing.get());
      if (entry == nullptr) {
        // What was listed before a failure stands.
        if (errno != 0) visitor_.refused(dir, support::IoError::last().message());
        return;
      }
      const std::string_view name = entry->d_name;
      if (name == "." || name == "..") continue;
      take(dir / name, name, folders);
    }
  }

  void take(const fs::path& full, std::string_view name, std::vector<fs::path>& folders) {
    if (hidden_name(name)) return visitor_.hidden(full);
    const auto seen = metadata_of(full, false);
    if (!seen) return visitor_.refused(full, seen.error().message());
    struct stat status = *seen;
    if (S_ISLNK(seen->st_mode)) {
      const auto target = metadata_of(full, true);
      if (!target) return visitor_.refused(full, target.error().message());
      if (S_ISDIR(target->st_mode)) return;  // links to folders are not followed
      auto inside = link_stays_inside(full, root_);
      if (!inside) return visitor_.refused(full, std::move(inside.error()));
      status = *target;
    } else if (S_ISDIR(seen->st_mode)) {
      if (options_.recursive) folders.push_back(full);
      return;
    }
    if (!S_ISREG(status.st_mode)) return visitor_.refused(full, std::string(NOT_ORDINARY));
    visitor_.file(full, *seen, status);
  }

  const std::optional<fs::path>& root_;
  const WalkOptions options_;
  WalkVisitor& visitor_;
};

}  // namespace

bool hidden_name(std::string_view name) {
  if (!support::valid_utf8(name)) return false;
  return name.starts_with('.') || name == "Thumbs.db" || name == "desktop.ini";
}

void walk_folder(const fs::path& top, const std::optional<fs::path>& root, WalkOptions options,
                 WalkVisitor& visitor) {
  Walk(root, options, visitor).run(top);
}

}  // namespace parimonde::ingest
