/*
 * Replaces a file by writing a uniquely named part file beside it, syncing that, renaming it over
 * the target and syncing the folder. bytes creates the folder and hands on to bytes_into, which
 * sweeps old part files first and then takes those steps in that fixed order. PartFile cleans up
 * on each early return. Threads share two things: an atomic call counter that keeps part names
 * apart, and a mutex-guarded table of stale part files by folder.
 */
#include "apps/desktop/core/writing.hpp"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <atomic>
#include <cerrno>
#include <chrono>
#include <cstdio>
#include <map>
#include <mutex>
#include <optional>

#include <fmt/format.h>

#include "support/os_error.hpp"
#include "support/sha256.hpp"
#include "support/utf8.hpp"

namespace parimonde::desktop::writing {
namespace {

namespace fs = std::filesystem;

// A cut stem is at most 160 + 1 + 16 = 177 bytes, so no stem passes 180, and the dots, pid,
// counter and suffix still fit the 255 bytes common file systems allow a name.
constexpr std::size_t kWholeStemLimit = 180;
constexpr std::size_t kCutStem = 160;
constexpr std::size_t kFolderLimit = 256;
constexpr auto kStaleAfter = std::chrono::seconds(3600);

std::atomic<std::uint64_t> calls{0};

struct StaleParts {
  std::mutex mutex;
  std::map<fs::path, std::vector<fs::path>> folders;
};

StaleParts& stale_parts() {
  static StaleParts table;
  return table;
}

// The folder operations work on; a bare file name lives in the working folder.
fs::path operating_folder(const fs::path& folder) {
  return folder.empty() ? fs::path(".") : folder;
}

// Closes and removes a part file on every way out, unless it was renamed into place.
class PartFile {
 public:
  explicit PartFile(fs::path path) : path_(std::move(path)) {}
  PartFile(const PartFile&) = delete;
  PartFile& operator=(const PartFile&) = delete;
  ~PartFile() {
    close();
    if (!placed_) ::unlink(path_.c_str());
  }
  int fd = -1;
  void close() {
    if (fd >= 0) ::close(fd);
    fd = -1;
  }
  // Call only after the rename succeeded; from then on the destructor leaves the path alone.
  void placed() { placed_ = true; }
  const fs::path& path() const { return path_; }

 private:
  fs::path path_;
  bool placed_ = false;
};

}  // namespace

std::string part_stem(std::string_view name) {
  if (name.size() <= kWholeStemLimit) return std::string(name);
  // name[cut] is the first byte left out. If a two-byte character fills bytes 159 and 160, it is a
  // continuation byte and cut moves to 159.
  std::size_t cut = kCutStem;
  // Step back over continuation bytes so the cut keeps whole characters.
  while (cut > 0 && (static_cast<unsigned char>(name[cut]) & 0xC0) == 0x80) --cut;
  std::string out(name.substr(0, cut));
  out += '~';
  out += support::sha256_hex({reinterpret_cast<const unsigned char*>(name.data()), name.size()})
             .substr(0, 16);
  return out;
}

std::string name_as_text(const fs::path& path) {
  const std::string name = path.filename().native();
  if (name.empty() || name == "." || name == ".." || !support::valid_utf8(name)) return "file";
  return name;
}

fs::path part_path(const fs::path& folder, std::string_view name, std::int64_t pid,
                   std::uint64_t n) {
  return folder / fmt::format(".{}.{}.{}.part", part_stem(name), pid, n);
}

std::vector<fs::path> stale_parts_in(const fs::path& folder) {
  std::vector<fs::path> out;
  std::error_code ec;
  fs::directory_iterator it(operating_folder(folder), ec);
  // An unreadable folder gives an empty list, which sweep_parts stores like any other, so it is
  // not listed again while that entry lasts.
  if (ec) return out;
  const auto now = fs::file_time_type::clock::now();
  for (; it != fs::directory_iterator(); it.increment(ec)) {
    if (ec) break;
    const std::string name = it->path().filename().native();
    if (!support::valid_utf8(name) || !name.starts_with('.') || !name.ends_with(".part")) continue;
    std::error_code time_ec;
    const auto modified = fs::last_write_time(it->path(), time_ec);
    if (time_ec || modified > now) continue;
    if (now - modified > kStaleAfter) out.push_back(folder / it->path().filename());
  }
  return out;
}

void sweep_parts(const fs::path& folder, std::string_view name) {
  auto& table = stale_parts();
  bool known;
  {
    std::lock_guard lock(table.mutex);
    known = table.folders.contains(folder);
  }
  // The folder is read with the mutex free, so a slow disk does not hold up other writers. Two
  // threads may both list it; the second lookup keeps whichever list was stored first.
  std::optional<std::vector<fs::path>> listing;
  if (!known) listing = stale_parts_in(folder);

  std::lock_guard lock(table.mutex);
  if (listing && !table.folders.contains(folder)) {
    if (table.folders.size() >= kFolderLimit) table.folders.clear();
    table.folders.emplace(folder, std::move(*listing));
  }
  auto found = table.folders.find(folder);
  // Another thread may have cleared the full table since the first look; this call then sweeps
  // nothing.
  if (found == table.folders.end()) return;
  const std::string prefix = "." + part_stem(name) + ".";
  auto& parts = found->second;
  std::erase_if(parts, [&](const fs::path& part) {
    const std::string file = part.filename().native();
    if (!support::valid_utf8(file) || !file.starts_with(prefix)) return false;
    ::unlink(part.c_str());
    return true;
  });
}

void sync_folder(const fs::path& folder) {
  const int fd = ::open(operating_folder(folder).c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
  if (fd < 0) return;
  while (::fsync(fd) != 0 && errno == EINTR) {
  }
  ::close(fd);
}

support::IoResult<void> bytes(const fs::path& path, std::string_view data) {
  if (path.relative_path().empty()) {
    return std::unexpected(support::IoError::invalid_input(kNoFolder));
  }
  const fs::path folder = path.parent_path();
  if (!folder.empty()) {
    std::error_code ec;
    fs::create_directories(folder, ec);
    if (ec) return std::unexpected(support::IoError{ec, {}});
  }
  return bytes_into(path, data);
}

support::IoResult<void> bytes_into(const fs::path& path, std::string_view data) {
  if (path.relative_path().empty()) {
    return std::unexpected(support::IoError::invalid_input(kNoFolder));
  }
  const fs::path folder = path.parent_path();
  const std::string name = name_as_text(path);
  sweep_parts(folder, name);

  const std::uint64_t n = calls.fetch_add(1);
  PartFile part(part_path(folder, name, ::getpid(), n));
  part.fd = ::open(part.path().c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0600);
  if (part.fd < 0) return std::unexpected(support::IoError::last());
  // The mode given to open is reduced by the umask and ignored for an existing file, so it is set
  // outright here.
  while (::fchmod(part.fd, 0600) != 0) {
    if (errno != EINTR) return std::unexpected(support::IoError::last());
  }
  std::size_t written = 0;
  // write may take fewer bytes than asked: if 4096 of 10000 go, the next call starts at 4096 with
  // 5904 left. Empty data skips the loop and still places an empty file.
  while (written < data.size()) {
    const ssize_t w = ::write(part.fd, data.data() + written, data.size() - written);
    if (w < 0) {
      if (errno == EINTR) continue;
      return std::unexpected(support::IoError::last());
    }
    written += static_cast<std::size_t>(w);
  }
  // Must come before the rename, or a crash could leave the target's name on content that never
  // reached the disk.
  if (::fsync(part.fd) != 0) return std::unexpected(support::IoError::last());
  part.close();
  if (::rename(part.path().c_str(), path.c_str()) != 0)
    return std::unexpected(support::IoError::last());
  part.placed();
  // The target is already replaced by now, so a failed folder sync is not reported.
  sync_folder(folder);
  return {};
}

}  // namespace parimonde::desktop::writing
