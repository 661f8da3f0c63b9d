/*
 * Takes an exclusive `flock` on a file in the data folder and ties it to an object that closes the
 * descriptor when destroyed. The caller has to keep the returned claim alive as long as the folder
 * is in use.
 */
#include "apps/desktop/core/single_instance.hpp"

#include <fcntl.h>
#include <sys/file.h>
#include <unistd.h>

#include <cerrno>
#include <system_error>

#include "support/os_error.hpp"

namespace parimonde::desktop {

InstanceClaim::~InstanceClaim() {
  // A moved-from claim holds -1 and closes nothing, so the lock outlives the move.
  if (fd_ >= 0) ::close(fd_);
}

support::Result<InstanceClaim, ClaimFailure> claim_data_folder(const std::filesystem::path& data) {
  std::error_code ec;
  std::filesystem::create_directories(data, ec);
  if (ec) return std::unexpected(ClaimFailure{false, support::os_error_sentence(ec)});
  const std::filesystem::path file = data / kLockFile;
  const int fd = ::open(file.c_str(), O_RDWR | O_CREAT | O_CLOEXEC, 0600);
  if (fd < 0) return std::unexpected(ClaimFailure{false, support::os_error_sentence(errno)});
  // Owns the descriptor before the lock is tried, so each failure return below closes it.
  InstanceClaim claim(fd);
  // LOCK_NB makes a held lock fail at once with EWOULDBLOCK where it would otherwise wait for the
  // other process.
  while (::flock(fd, LOCK_EX | LOCK_NB) != 0) {
    if (errno == EINTR) continue;
    if (errno == EWOULDBLOCK)
      return std::unexpected(ClaimFailure{true, std::string(kAlreadyRunning)});
    return std::unexpected(ClaimFailure{false, support::os_error_sentence(errno)});
  }
  return claim;
}

}  // namespace parimonde::desktop
