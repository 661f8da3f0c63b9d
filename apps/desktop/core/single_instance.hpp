// One running copy of the program a data folder: the claim is an exclusive lock on
// "parimonde.lock" in the folder, held for the life of the process. The kernel releases it
// with the process's open files however the process ends (a kill included), and the file
// is opened close-on-exec, so no child process holds it on. A second start on the same
// folder is refused with kAlreadyRunning and changes nothing.
#pragma once

#include <filesystem>
#include <string>
#include <string_view>

#include "support/result.hpp"

namespace parimonde::desktop {

inline constexpr std::string_view kLockFile = "parimonde.lock";
inline constexpr std::string_view kAlreadyRunning =
    "Parimonde is already running with this workspace";

// Holds the lock until it goes. Not copyable; movable.
class InstanceClaim {
 public:
  explicit InstanceClaim(int fd) : fd_(fd) {}
  InstanceClaim(InstanceClaim&& other) noexcept : fd_(other.fd_) { other.fd_ = -1; }
  InstanceClaim& operator=(InstanceClaim&&) = delete;
  InstanceClaim(const InstanceClaim&) = delete;
  InstanceClaim& operator=(const InstanceClaim&) = delete;
  ~InstanceClaim();

 private:
  int fd_;
};

struct ClaimFailure {
  bool held = false;     // another process holds the folder: kAlreadyRunning
  std::string sentence;  // otherwise the system's sentence (the folder or file cannot be made)
};

// Creates `data` when missing and takes the lock on its lock file.
support::Result<InstanceClaim, ClaimFailure> claim_data_folder(const std::filesystem::path& data);

}  // namespace parimonde::desktop
