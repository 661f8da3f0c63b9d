/*
 * Opens files by path and judges the open descriptor, so that swapping the path afterwards cannot
 * change what was checked. open_vetted opens an entry, tests its type, compares its device and
 * inode with what the walk saw, and then has sits_inside confirm its location where the open
 * itself did not settle it. Links take a detour through link_stays_inside, which supplies the
 * identity to expect.
 */
#include "ingest/vetted.hpp"
#include "support/result.hpp"

#include <fcntl.h>
#include <unistd.h>

#include <algorithm>
#include <array>

#include <fmt/format.h>

namespace parimonde::ingest {
namespace fs = std::filesystem;
namespace {

support::IoResult<OpenFile> open_for_reading(const fs::path& path) {
  // O_NONBLOCK keeps the open of a pipe without a writer from waiting, and O_NOCTTY keeps a
  // terminal from becoming the controlling one. Links are followed here, so the caller must check
  // what was reached.
  const int fd = ::open(path.c_str(), O_RDONLY | O_NONBLOCK | O_NOCTTY | O_CLOEXEC);
  if (fd < 0) return std::unexpected(support::IoError::last());
  return OpenFile(fd);
}

// The entry of that name in the open folder, never through a link.
support::IoResult<OpenFile> open_in_folder(int folder, const fs::path& path) {
  // Only the last component is used, looked up in the open folder itself, so re-pointing a folder
  // higher up the path has no effect. O_NOFOLLOW makes a link fail with ELOOP, which open_vetted
  // reports as CHANGED.
  const int fd = ::openat(folder, path.filename().c_str(),
                          O_RDONLY | O_NONBLOCK | O_NOCTTY | O_CLOEXEC | O_NOFOLLOW);
  if (fd < 0) return std::unexpected(support::IoError::last());
  return OpenFile(fd);
}

std::string text_of(const std::error_code& ec) { return support::IoError{ec, {}}.message(); }

support::Result<struct stat, std::string> status_of(const fs::path& path, bool follow) {
  auto st = metadata_of(path, follow);
  if (!st) return std::unexpected(st.error().message());
  return *st;
}

}  // namespace

support::IoResult<struct stat> metadata_of(const fs::path& path, bool follow_links) {
  struct stat st {};
  const int rc = follow_links ? ::stat(path.c_str(), &st) : ::lstat(path.c_str(), &st);
  if (rc != 0) return std::unexpected(support::IoError::last());
  return st;
}

// Compares names and looks nothing up on disk, so links and ".." must be resolved beforehand. The
// root counts as inside itself.
bool is_inside(const fs::path& path, const fs::path& root) {
  auto p = path.begin();
  for (auto r = root.begin(); r != root.end(); ++r, ++p) {
    if (r->empty()) continue;  // a trailing separator of the root
    if (p == path.end() || *p != *r) return false;
  }
  return true;
}

support::IoResult<OpenFile> open_ordinary(const fs::path& path) {
  auto file = open_for_reading(path);
  if (!file) return file;
  auto st = file->status();
  if (!st) return std::unexpected(std::move(st.error()));
  // Tested on the descriptor after opening; a test of the path beforehand could describe a
  // different file. The early return closes nothing by hand, as `file` owns the descriptor.
  if (!S_ISREG(st->st_mode)) return std::unexpected(support::IoError::invalid_input(NOT_ORDINARY));
  return file;
}

support::Result<fs::path, std::string> link_stays_inside(const fs::path& path,
                                                         const std::optional<fs::path>& root) {
  std::error_code ec;
  // Resolves every link on the way, so a link to another link is judged by where the chain ends.
  fs::path target = fs::canonical(path, ec);
  if (ec) return std::unexpected(text_of(ec));
  if (root && is_inside(target, *root)) return target;
  return std::unexpected(std::string(LINK_OUTSIDE));
}

support::Result<void, std::string> sits_inside(const OpenFile& file, const fs::path& path,
                                               const fs::path& root) {
  fs::path real;
  std::array<char, 4096> buffer{};
  const std::string proc = fmt::format("/proc/self/fd/{}", file.fd());
  const ssize_t n = ::readlink(proc.c_str(), buffer.data(), buffer.size());
  // readlink cuts a long path without an error, so a full buffer may hold only part of it and is
  // treated like a failure.
  if (n >= 0 && static_cast<std::size_t>(n) < buffer.size()) {
    real = fs::path(std::string(buffer.data(), static_cast<std::size_t>(n)));
  } else {
    std::error_code ec;
    real = fs::canonical(path, ec);
    if (ec) return std::unexpected(text_of(ec));
    auto named = status_of(real, true);
    if (!named) return std::unexpected(std::move(named.error()));
    auto open = file.status();
    if (!open) return std::unexpected(open.error().message());
    // The path was looked up a second time here, so it may lead to a file other than the open one;
    // only equal identities let its location stand for the descriptor's.
    if (FileId::of(*named) != FileId::of(*open)) return std::unexpected(std::string(CHANGED));
  }
  if (is_inside(real, root)) return {};

  auto root_status = status_of(root, true);
  if (!root_status) return std::unexpected(std::move(root_status.error()));
  const FileId root_id = FileId::of(*root_status);
  // Climbs from the file to the top, looking for the root under another name. With one folder
  // mounted at both /data/x and /mnt/x, a root of /data/x is recognised when /mnt/x/f.txt reaches
  // /mnt/x. An ancestor whose status cannot be read is skipped. The climb stops at "/", which is
  // its own parent, or at an empty path.
  for (fs::path at = real;; at = at.parent_path()) {
    auto st = status_of(at, false);
    if (st && FileId::of(*st) == root_id) return {};
    if (at == at.parent_path() || at.empty()) break;
  }
  return std::unexpected(std::string(NO_LONGER_INSIDE));
}

support::Result<OpenFile, std::string> open_vetted(const fs::path& path, const Seen& seen,
                                                   const std::optional<fs::path>& root,
                                                   struct stat* opened, int folder) {
  // A link needs the open by path, because open_in_folder refuses links; it then also goes through
  // the location check below.
  const bool in_folder = folder >= 0 && !seen.link;
  auto file = in_folder ? open_in_folder(folder, path) : open_for_reading(path);
  // An entry that became a link since it was listed is not the file the walk saw.
  if (!file && in_folder && file.error().code == std::errc::too_many_symbolic_link_levels)
    return std::unexpected(std::string(CHANGED));
  if (!file) return std::unexpected(file.error().message());
  auto st = file->status();
  if (!st) return std::unexpected(st.error().message());
  if (!S_ISREG(st->st_mode)) return std::unexpected(std::string(NOT_ORDINARY));

  FileId expected = seen.id;
  if (seen.link) {
    // seen.id identifies the link itself and would not match the opened target. Should the link be
    // re-pointed between the open and this lookup, the identities differ and the result is
    // CHANGED.
    auto target = link_stays_inside(path, root);
    if (!target) return std::unexpected(std::move(target.error()));
    auto target_status = status_of(*target, true);
    if (!target_status) return std::unexpected(std::move(target_status.error()));
    expected = FileId::of(*target_status);
  }
  if (FileId::of(*st) != expected) return std::unexpected(std::string(CHANGED));
  if (root && !in_folder) {
    auto inside = sits_inside(*file, path, *root);
    if (!inside) return std::unexpected(std::move(inside.error()));
  }
  // Written only once every check has passed; a refusal leaves the caller's struct untouched.
  if (opened) *opened = *st;
  return std::move(*file);
}

}  // namespace parimonde::ingest
