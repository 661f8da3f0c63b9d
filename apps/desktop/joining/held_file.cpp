/*
 * Puts the cached bytes of one content on disk and answers the path. The session number is
 * compared at both ends, since the lookups and the write between them can outlast a session.
 */
#include "apps/desktop/joining/held_file.hpp"

#include <sys/stat.h>

#include <mutex>
#include <string>

#include "apps/desktop/core/writing.hpp"
#include "apps/desktop/joining/session_folder.hpp"

namespace parimonde::desktop::joining {

namespace fs = std::filesystem;

Result<std::optional<fs::path>> held_as_file(Joining& joining, std::string_view key) {
  return held_as_file(joining, key, writing::bytes_into);
}

Result<std::optional<fs::path>> held_as_file(Joining& joining, std::string_view key,
                                             const WriteWhole& write) {
  const std::uint64_t session = joining.session.load();
  // The shared reference keeps the bytes alive after the lock goes, even if a trim drops the entry
  // during the write.
  const SharedBytes bytes = TRY(joining.held.lock())->refresh(key);
  if (!bytes) return std::nullopt;
  std::string called = "track";
  {
    auto holdings = TRY(joining.holdings.lock());
    if (auto it = holdings->find(key); it != holdings->end()) called = it->second.called;
  }
  const fs::path target = TRY(place_for(joining, key, called));
  {
    const auto content = TRY(fetch_lock(joining, key));
    std::lock_guard placing(*content);
    struct stat st {};
    // lstat looks at the name itself, so even a dangling link counts as present.
    if (::lstat(target.c_str(), &st) != 0) TRY(write(target, *bytes));
  }
  if (joining.session.load() != session) return std::nullopt;
  return target;
}

}  // namespace parimonde::desktop::joining
