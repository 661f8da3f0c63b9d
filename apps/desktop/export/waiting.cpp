/*
 * Keeps finished exports in an "exports" folder under the cache until they are moved to their
 * destination or discarded. new_waiting_file makes the folder and a fresh name, the caller writes
 * the file, and commit_export or discard_export later takes that path back through the check in
 * waiting_export. A commit first tries a rename. If that fails, place writes a hidden part file
 * beside the destination and renames it, or writes in place where the folder refuses new files.
 * The state between these calls is the folder on disk.
 */
#include "apps/desktop/export/waiting.hpp"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>
#include <cerrno>

#include <algorithm>
#include <array>

#include <fmt/core.h>

#include "apps/desktop/core/writing.hpp"
#include "support/json_write.hpp"
#include "support/random.hpp"
#include "support/utf8.hpp"

namespace parimonde::desktop::exporting {
namespace {

namespace fs = std::filesystem;

// Has to be called straight after the failed call, since another library call may overwrite errno.
std::error_code last_error() { return {errno, std::system_category()}; }

ExportError refusal(std::string_view sentence) {
  return ExportError(support::Code::FailedPrecondition, std::string(sentence));
}

// A bare "report.md" has an empty parent path; "." names the same folder in a form that can be
// opened.
fs::path folder_of(const fs::path& destination) {
  fs::path parent = destination.parent_path();
  return parent.empty() ? fs::path(".") : parent;
}

// The final component as text with broken bytes as U+FFFD; "export" when it is no plain name.
std::string final_name(const fs::path& destination) {
  // "out/" has an empty last component and "sub/.." ends in "..". The result only names the part
  // file; the destination itself stays as given.
  const std::string name = destination.filename().string();
  if (name.empty() || name == "." || name == "..") return "export";
  return support::lossy_text(std::string_view(name));
}

support::Result<void, std::error_code> sync_fd(int fd) {
  while (::fsync(fd) != 0) {
    if (errno != EINTR) return std::unexpected(last_error());
  }
  return {};
}

// Permission bits give EACCES, an immutable folder gives EPERM. Both mean that no part file can be
// created, though an existing destination may still be writable.
bool refused_permission(const std::error_code& e) {
  return e.value() == EACCES || e.value() == EPERM;
}

// Writes in place: from the start, then cut to what was written, then flushed.
Result<void> in_place(const fs::path& destination, const Feed& feed) {
  // Opened without O_TRUNC, so the old content survives if the feed fails before its first byte.
  Fd out(::open(destination.c_str(), O_WRONLY | O_CREAT | O_CLOEXEC, 0666));
  if (out.get() < 0) return std::unexpected(ExportError(last_error()));
  std::uint64_t written = 0;
  if (auto fed = feed(out.get(), written); !fed) {
    // After a partial write the old tail is cut off, so new and old content are not mixed. With
    // nothing written the old file is left as it was.
    if (written > 0) (void)::ftruncate(out.get(), static_cast<off_t>(written));
    return std::unexpected(ExportError(fed.error()));
  }
  // Writing 3 bytes over an old file of 31 leaves 28 stale ones at the end; the cut removes them.
  if (::ftruncate(out.get(), static_cast<off_t>(written)) != 0)
    return std::unexpected(ExportError(last_error()));
  TRY(sync_fd(out.get()));
  if (auto closed = out.close()) return std::unexpected(ExportError(closed));
  return {};
}

support::Result<void, std::error_code> copy_from(int from, int to, std::uint64_t& written) {
  std::array<char, 8192> buffer;
  for (;;) {
    const ssize_t n = ::read(from, buffer.data(), buffer.size());
    if (n < 0) {
      if (errno == EINTR) continue;
      return std::unexpected(last_error());
    }
    if (n == 0) return {};
    // A write may take fewer bytes than asked. If 5000 of 8192 are taken, the next round asks for
    // the other 3192 from offset 5000.
    for (ssize_t off = 0; off < n;) {
      const ssize_t w = ::write(to, buffer.data() + off, static_cast<std::size_t>(n - off));
      if (w < 0) {
        if (errno == EINTR) continue;
        return std::unexpected(last_error());
      }
      off += w;
      // Counted after each write rather than at the end, so the number is right for in_place even
      // when a later read or write fails.
      written += static_cast<std::uint64_t>(w);
    }
  }
}

}  // namespace

Fd& Fd::operator=(Fd&& o) noexcept {
  // Without this check a self-assignment would close the descriptor it is about to keep. The
  // source is left at -1, so one descriptor has one owner.
  if (this != &o) {
    if (fd_ >= 0) ::close(fd_);
    fd_ = std::exchange(o.fd_, -1);
  }
  return *this;
}

// An error on closing is lost here; code that must know about it calls close() first.
Fd::~Fd() {
  if (fd_ >= 0) ::close(fd_);
}

std::error_code Fd::close() {
  if (fd_ < 0) return {};
  // The member becomes -1 before the result is known, so the destructor does not close the same
  // number again after a failure. A second call returns no error.
  const int r = ::close(std::exchange(fd_, -1));
  return r == 0 ? std::error_code() : last_error();
}

std::string outcome_json(const ExportOutcome& outcome) {
  support::json::Writer w;
  w.begin_object();
  w.key("path").string(outcome.path);
  w.key("count").number(outcome.count);
  w.end_object();
  return w.take();
}

std::optional<fs::path> waiting_folder(const std::optional<fs::path>& cache) {
  if (!cache) return std::nullopt;
  return *cache / "exports";
}

Result<fs::path> new_waiting_file(const std::optional<fs::path>& cache,
                                  std::string_view extension) {
  const auto folder = waiting_folder(cache);
  if (!folder) return std::unexpected(refusal(kNowhere));
  std::error_code e;
  fs::create_directories(*folder, e);
  if (e) return std::unexpected(ExportError(e));
  // The file is not created here, only its name; the folder exists by this point.
  const std::string id = TRY(support::uuid_v4());
  return *folder / fmt::format("{}.{}", id, extension);
}

Result<fs::path> waiting_export(const fs::path& temp, const fs::path& folder) {
  std::error_code e;
  // Resolves links and ".." before the parents are compared, and fails for a path that does not
  // exist. Callers must go on with the returned path, not with temp.
  const fs::path file = fs::canonical(temp, e);
  if (e) return std::unexpected(refusal(kNotWaiting));
  const fs::path home = fs::canonical(folder, e);
  if (e) return std::unexpected(refusal(kNotWaiting));
  // Compares the direct parent, not a prefix, so a file in a subfolder of the waiting folder is
  // refused too.
  if (file.parent_path() != home) return std::unexpected(refusal(kNotWaiting));
  if (!fs::is_regular_file(file, e) || e) return std::unexpected(refusal(kNotWaiting));
  return file;
}

// The part lies in the destination's own folder, so the later rename normally stays within one
// file system.
support::Result<Staged, std::error_code> stage_beside(const fs::path& destination) {
  const fs::path folder = folder_of(destination);
  const std::string name = final_name(destination);
  // Called before this call's own part file exists, so the new file cannot be among those it
  // handles.
  writing::sweep_parts(folder, name);
  std::array<std::uint8_t, 16> id{};
  if (auto r = support::random_bytes(id); !r)
    return std::unexpected(std::make_error_code(std::errc::resource_unavailable_try_again));
  std::string hex;
  // Two digits for each byte, with a leading zero where needed (10 becomes "0a"), so 16 bytes
  // always give 32 characters.
  for (std::uint8_t b : id) hex += fmt::format("{:02x}", b);
  fs::path part = folder / fmt::format(".{}.{}.part", writing::part_stem(name), hex);
  // O_EXCL makes the open fail if the name is taken, instead of writing into another file.
  Fd file(::open(part.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, 0666));
  if (file.get() < 0) return std::unexpected(last_error());
  return Staged{std::move(part), std::move(file)};
}

support::Result<void, std::error_code> publish_export(const fs::path& part,
                                                      const fs::path& destination) {
  // The part was closed after writing. fsync works on the file, not on one descriptor, so a new
  // descriptor flushes what the earlier one wrote.
  Fd file(::open(part.c_str(), O_WRONLY | O_CLOEXEC));
  if (file.get() < 0) return std::unexpected(last_error());
  // The content must reach the disk before the rename. Otherwise a crash could leave the final
  // name on a file without its data.
  TRY(sync_fd(file.get()));
  if (auto closed = file.close()) return std::unexpected(closed);
  std::error_code e;
  fs::rename(part, destination, e);
  if (e) return std::unexpected(e);
  writing::sync_folder(folder_of(destination));
  return {};
}

Result<void> place(const fs::path& destination, const Feed& feed) {
  auto staged = stage_beside(destination);
  if (!staged) {
    // Only a refused permission leads to writing in place, where a failure can damage the old
    // file. Other errors, such as a missing folder, are returned.
    if (refused_permission(staged.error())) return in_place(destination, feed);
    return std::unexpected(ExportError(staged.error()));
  }
  std::error_code e;
  std::uint64_t written = 0;
  auto fed = feed(staged->file.get(), written);
  // Closed whether or not the feed succeeded, because an error on closing can also mean lost data.
  // If both fail, the feed's error is the one reported.
  std::error_code closed = staged->file.close();
  if (!fed || closed) {
    fs::remove(staged->part, e);
    return std::unexpected(ExportError(fed ? closed : fed.error()));
  }
  if (auto published = publish_export(staged->part, destination); !published) {
    fs::remove(staged->part, e);
    return std::unexpected(ExportError(published.error()));
  }
  return {};
}

Result<ExportOutcome> commit_export(const std::optional<fs::path>& cache, const fs::path& temp,
                                    const std::string& destination) {
  const auto folder = waiting_folder(cache);
  if (!folder) return std::unexpected(refusal(kNoExportsDir));
  const fs::path source = TRY(waiting_export(temp, *folder));
  // Flushes the waiting file before it may be renamed. A failure here does not stop the commit.
  if (Fd flush(::open(source.c_str(), O_WRONLY | O_CLOEXEC)); flush.get() >= 0)
    (void)sync_fd(flush.get());
  std::error_code e;
  // Replaces an existing destination in one step. Any error, not only a different file system,
  // leads on to the copy below.
  fs::rename(source, destination, e);
  if (!e) {
    writing::sync_folder(folder_of(destination));
    return ExportOutcome{destination, 1};
  }
  Fd from(::open(source.c_str(), O_RDONLY | O_CLOEXEC));
  if (from.get() < 0) return std::unexpected(ExportError(last_error()));
  // The feed rewinds the source before it copies, so it delivers the whole file whatever the read
  // position was.
  TRY(place(destination, [&](int to, std::uint64_t& written) {
    if (::lseek(from.get(), 0, SEEK_SET) < 0)
      return support::Result<void, std::error_code>(std::unexpected(last_error()));
    return copy_from(from.get(), to, written);
  }));
  // Reached only when place has succeeded, so after a failed copy the export is still waiting and
  // can be committed again. An error in removing it is ignored, since the destination is complete.
  fs::remove(source, e);
  return ExportOutcome{destination, 1};
}

Result<void> discard_export(const std::optional<fs::path>& cache, const fs::path& temp) {
  const auto folder = waiting_folder(cache);
  if (!folder) return std::unexpected(refusal(kNoExportsDir));
  // A path that is not a waiting export counts as already discarded: nothing is removed and the
  // call succeeds, so discarding twice is no error.
  if (auto source = waiting_export(temp, *folder)) {
    std::error_code e;
    fs::remove(*source, e);
  }
  return {};
}

}  // namespace parimonde::desktop::exporting
