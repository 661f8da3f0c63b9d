/*
 * Holds one optional path for the process behind a mutex; the first `set_folder` fills it and
 * later calls leave it as it is.
 */
#include "apps/desktop/core/previews.hpp"

#include <mutex>

namespace parimonde::desktop::previews {

namespace {

struct Named {
  std::mutex mutex;
  std::optional<std::filesystem::path> folder;
};

// A function-local static is built on first use, once even when threads race.
Named& named() {
  static Named n;
  return n;
}

}  // namespace

void set_folder(std::filesystem::path folder) {
  std::lock_guard lock(named().mutex);
  if (!named().folder) named().folder = std::move(folder);
}

std::optional<std::filesystem::path> folder() {
  std::lock_guard lock(named().mutex);
  return named().folder;
}

}  // namespace parimonde::desktop::previews
