/*
 * Makes a private folder at the first placement and remembers its path in joining.folder, so later
 * placements only add a file name to it.
 */
#include "apps/desktop/joining/session_folder.hpp"

#include <sys/stat.h>

#include <cerrno>
#include <system_error>

#include "apps/desktop/joining/names.hpp"
#include "support/random.hpp"

namespace parimonde::desktop::joining {
namespace {

namespace fs = std::filesystem;

support::IoResult<fs::path> made_session_folder() {
  std::error_code ec;
  const fs::path temporary = fs::temp_directory_path(ec);
  if (ec) return std::unexpected(support::IoError{ec, {}});  // not a folder, or none
  auto uuid = support::uuid_v4();
  if (!uuid)
    return std::unexpected(
        support::IoError{std::make_error_code(std::errc::io_error), uuid.error().message});
  fs::path folder = temporary / (std::string(kSessionFolderPrefix) + *uuid);
  if (::mkdir(folder.c_str(), 0700) != 0) return std::unexpected(support::IoError::last());
  // The process's umask may have taken more than the group's and others' bits.
  if (::chmod(folder.c_str(), 0700) != 0) {
    // The error is saved before rmdir, which could overwrite errno with its own.
    auto failed = support::IoError::last();
    ::rmdir(folder.c_str());
    return std::unexpected(std::move(failed));
  }
  return folder;
}

}  // namespace

Result<fs::path> place_for(Joining& joining, std::string_view key, std::string_view called) {
  fs::path folder;
  {
    auto kept = TRY(joining.folder.lock());
    // Made while the lock is held, so two first placements at once share one folder. On failure
    // the slot stays empty, which is what lets the next call try again.
    if (!*kept) *kept = TRY(made_session_folder());
    folder = **kept;
  }
  return folder / placed_name(key, called);
}

}  // namespace parimonde::desktop::joining
