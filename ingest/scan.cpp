/*
 * Lists the ordinary files under a folder, with a refusal and its reason for entries that could
 * not be taken. scan_folder sends a single file to scan_one_file and otherwise runs a Walk, which
 * keeps a stack of folders still to read and passes their entries to take. Files, refusals and the
 * count of hidden entries gather in one ScanReport. One bad entry does not stop the walk, and the
 * report is sorted only at the end, since directory order is arbitrary.
 */
#include "ingest/scan.hpp"

#include <dirent.h>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <memory>
#include <optional>
#include <string_view>

#include <fmt/format.h>

#include "ingest/path_names.hpp"
#include "ingest/vetted.hpp"

namespace parimonde::ingest {
namespace fs = std::filesystem;
namespace {

// A name that is not valid UTF-8 is not treated as hidden even if it starts with a dot, so it goes
// through the usual checks instead of only being counted.
bool hidden(std::string_view name) {
  if (!valid_utf8(name)) return false;
  return name.starts_with('.') || name == "Thumbs.db" || name == "desktop.ini";
}

struct DirClose {
  void operator()(DIR* d) const { ::closedir(d); }
};

class Walk {
 public:
  Walk(const fs::path& top, std::optional<fs::path> root) : top_(top), root_(std::move(root)) {}

  // Callable only on an rvalue, because it moves the report out and leaves the Walk spent.
  ScanReport run() && {
    std::vector<fs::path> folders{top_};
    while (!folders.empty()) {
      fs::path dir = std::move(folders.back());
      folders.pop_back();
      if (root_ && !vet_folder(dir)) continue;
      read_folder(dir, folders);
    }
    return std::move(report_);
  }

 private:
  void refuse(const fs::path& path, std::string sentence) {
    report_.refusals.push_back({path, std::move(sentence)});
  }

  // Whether `dir` is still a folder inside the root.
  bool vet_folder(const fs::path& dir) {
    // The path may no longer be a folder by the time it is popped. O_NONBLOCK keeps the open from
    // hanging on a FIFO, and O_NOCTTY keeps a terminal from becoming the controlling one.
    const int fd = ::open(dir.c_str(), O_RDONLY | O_NONBLOCK | O_NOCTTY | O_CLOEXEC);
    if (fd < 0) {
      refuse(dir, IoError::last().message());
      return false;
    }
    const OpenFile folder(fd);
    auto st = folder.status();
    if (!st) {
      refuse(dir, st.error().message());
      return false;
    }
    if (!S_ISDIR(st->st_mode)) {
      refuse(dir, std::string(CHANGED));
      return false;
    }
    auto inside = sits_inside(folder, dir, *root_);
    if (!inside) {
      refuse(dir, std::move(inside.error()));
      return false;
    }
    return true;
  }

  void read_folder(const fs::path& dir, std::vector<fs::path>& folders) {
    std::unique_ptr<DIR, DirClose> listing(::opendir(dir.c_str()));
    if (!listing) {
      refuse(dir, IoError::last().message());
      return;
    }
    for (;;) {
      // readdir returns null both at the end and on failure, and only errno tells them apart, so
      // it must be zero before each call. Entries read before a failure stay in the report.
      errno = 0;
      const dirent* entry = ::readdir(listing.get());
      if (entry == nullptr) {
        if (errno != 0) refuse(dir, IoError::last().message());
        return;
      }
      // The view points into the entry, which the next readdir may overwrite; take finishes with
      // it before then.
      const std::string_view name = entry->d_name;
      if (name == "." || name == "..") continue;
      take(dir / name, name, folders);
    }
  }

  void take(const fs::path& full, std::string_view name, std::vector<fs::path>& folders) {
    if (hidden(name)) {
      ++report_.skipped_hidden;
      return;
    }
    const auto seen = metadata_of(full, false);
    if (!seen) return refuse(full, seen.error().message());
    // For a link this is replaced by the target's type, so the check for a regular file below
    // judges what the link leads to.
    mode_t type = seen->st_mode;
    if (S_ISLNK(type)) {
      const auto target = metadata_of(full, true);
      if (!target) return refuse(full, target.error().message());
      // Such a link leaves no trace in the report: neither a refusal nor a skipped entry.
      if (S_ISDIR(target->st_mode)) return;  // links to folders are not followed
      auto inside = link_stays_inside(full, root_);
      if (!inside) return refuse(full, std::move(inside.error()));
      type = target->st_mode;
    } else if (S_ISDIR(type)) {
      folders.push_back(full);
      return;
    }
    if (!S_ISREG(type)) return refuse(full, std::string(NOT_ORDINARY));
    auto file = open_vetted(full, Seen::of(*seen), root_);
    if (!file) return refuse(full, std::move(file.error()));
    auto described = describe(full, top_, std::move(*file));
    if (!described) return refuse(full, described.error().message());
    report_.files.push_back(std::move(*described));
  }

  // A reference, so the path given to the constructor must outlive the Walk; scan_folder's
  // argument does.
  const fs::path& top_;
  std::optional<fs::path> root_;
  ScanReport report_;
};

ScanReport scan_one_file(const fs::path& path) {
  ScanReport report;
  auto file = open_ordinary(path);
  if (!file) {
    report.refusals.push_back({path, file.error().message()});
    return report;
  }
  auto described = describe(path, path.parent_path(), std::move(*file));
  if (!described) {
    report.refusals.push_back({path, described.error().message()});
  } else {
    report.files.push_back(std::move(*described));
  }
  return report;
}

}  // namespace

std::string IngestError::message() const {
  return fmt::format("{} is not a folder", lossy_text(path));
}

// Compares component by component, so a folder's contents stay together: "a/x" comes before
// "a-b/x", although '-' sorts before '/' in the plain strings. A path comes before those that
// extend it, and equal paths give false, as sorting requires.
bool path_before(const fs::path& a, const fs::path& b) {
  auto i = a.begin(), j = b.begin();
  for (; i != a.end() && j != b.end(); ++i, ++j) {
    const int c = i->native().compare(j->native());
    if (c != 0) return c < 0;
  }
  return i == a.end() && j != b.end();
}

std::expected<ScanReport, IngestError> scan_folder(const fs::path& path) {
  // A regular file is accepted too, giving a report with one file or one refusal. Only a path that
  // is neither file nor folder, or whose metadata cannot be read, is an error.
  const auto st = metadata_of(path, true);
  if (st && S_ISREG(st->st_mode)) return scan_one_file(path);
  if (!st || !S_ISDIR(st->st_mode))
    return std::unexpected(IngestError{IngestError::Kind::NotAFolder, path});

  std::error_code ec;
  std::optional<fs::path> root = fs::canonical(path, ec);
  if (ec) root.reset();
  ScanReport report = Walk(path, std::move(root)).run();

  std::stable_sort(
      report.files.begin(), report.files.end(),
      [](const ScannedFile& x, const ScannedFile& y) { return path_before(x.path, y.path); });
  std::stable_sort(report.refusals.begin(), report.refusals.end(),
                   [](const Refusal& x, const Refusal& y) {
                     // Neither path coming before the other means they are equal; the sentence
                     // then settles the order.
                     if (path_before(x.path, y.path)) return true;
                     if (path_before(y.path, x.path)) return false;
                     return x.sentence < y.sentence;
                   });
  return report;
}

}  // namespace parimonde::ingest
