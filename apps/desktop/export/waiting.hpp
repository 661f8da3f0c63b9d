// The waiting area: every export is rendered first into a waiting file, directly inside
// the folder "exports" of the previews cache folder, named by a fresh UUID and the
// format's extension; only then is it moved where the person chose, durably: renamed when
// the destination lies on the same file system, else copied into a hidden part file beside
// the destination (".{stem}.{32 hex}.part"), flushed and renamed over it, so the
// destination is always either the old file or the whole new one. Where the destination's
// folder refuses new files but the destination itself may be written, it is overwritten in
// place and cut to its new length. A waiting file lives until it is committed or
// discarded; nothing sweeps the folder.
#pragma once

#include <cstdint>
#include <filesystem>
#include <functional>
#include <optional>
#include <string>
#include <string_view>
#include <system_error>
#include <utility>

#include "apps/desktop/export/error.hpp"
#include "support/result.hpp"

namespace parimonde::desktop::exporting {

inline constexpr std::string_view kNotWaiting = "that is not a waiting export";
inline constexpr std::string_view kNoExportsDir = "no exports directory";
inline constexpr std::string_view kNowhere =
    "this machine offered nowhere to hold a finished export";

// The answer of committing a file, and of writing the history: the destination exactly as
// the caller gave it, and how many items it holds.
struct ExportOutcome {
  std::string path;
  std::uint64_t count = 0;
  friend bool operator==(const ExportOutcome&, const ExportOutcome&) = default;
};
// {"path", "count"}.
std::string outcome_json(const ExportOutcome& outcome);

// `cache`/"exports", none without a cache folder.
std::optional<std::filesystem::path> waiting_folder(
    const std::optional<std::filesystem::path>& cache);
// The waiting folder, created with its parents (0777 before the umask) when missing, and a
// fresh waiting path in it "{uuid}.{extension}". kNowhere without a cache folder.
Result<std::filesystem::path> new_waiting_file(const std::optional<std::filesystem::path>& cache,
                                               std::string_view extension);

// The canonical path of `temp` when it names a regular file directly inside `folder`
// (both resolved, links included), else kNotWaiting.
Result<std::filesystem::path> waiting_export(const std::filesystem::path& temp,
                                             const std::filesystem::path& folder);

// An open file descriptor, closed with its owner.
class Fd {
 public:
  explicit Fd(int fd = -1) : fd_(fd) {}
  Fd(Fd&& o) noexcept : fd_(std::exchange(o.fd_, -1)) {}
  Fd& operator=(Fd&& o) noexcept;
  Fd(const Fd&) = delete;
  Fd& operator=(const Fd&) = delete;
  ~Fd();
  int get() const { return fd_; }
  // Closes now; the close's own failure.
  std::error_code close();

 private:
  int fd_;
};

struct Staged {
  std::filesystem::path part;
  Fd file;
};
// A new hidden part file beside `destination`, created exclusively (0666 before the
// umask), after sweeping stale ones of the same name.
support::Result<Staged, std::error_code> stage_beside(const std::filesystem::path& destination);
// Flushes the part file, renames it over `destination` and flushes the folder.
support::Result<void, std::error_code> publish_export(const std::filesystem::path& part,
                                                      const std::filesystem::path& destination);

// Writes a file's whole content into `fd` from its current position, adding each byte
// written to `written`.
using Feed = std::function<support::Result<void, std::error_code>(int fd, std::uint64_t& written)>;
// `feed` written to `destination` through a part file beside it; in place when creating
// the part file is refused for permission. A failed write removes the part file (in place:
// cuts the file to what was written).
Result<void> place(const std::filesystem::path& destination, const Feed& feed);

// Moves the waiting file `temp` to `destination` (count 1). kNoExportsDir without a cache
// folder, kNotWaiting for a path that is not a waiting file. A failure leaves the waiting
// file where it was.
Result<ExportOutcome> commit_export(const std::optional<std::filesystem::path>& cache,
                                    const std::filesystem::path& temp,
                                    const std::string& destination);
// Removes `temp` when it is a waiting file; anything else is left alone without error.
Result<void> discard_export(const std::optional<std::filesystem::path>& cache,
                            const std::filesystem::path& temp);

}  // namespace parimonde::desktop::exporting
