#include "apps/desktop/core/previews.hpp"

#include <algorithm>
#include <array>
#include <mutex>
#include <string>

namespace parimonde::desktop::previews {

namespace {

constexpr std::array<std::string_view, 19> kRaw = {"nef", "nrw", "arw", "sr2", "srf", "cr2", "cr3",
                                                   "crw", "dng", "raf", "orf", "pef", "rw2", "srw",
                                                   "erf", "mrw", "3fr", "iiq", "x3f"};

struct Named {
  std::mutex mutex;
  std::optional<std::filesystem::path> folder;
};

Named& named() {
  static Named n;
  return n;
}

}  // namespace

bool wanted(const std::filesystem::path& path) {
  const std::string name = path.filename().string();
  if (name.empty() || name == "..") return false;
  const std::size_t dot = name.rfind('.');
  if (dot == std::string::npos || dot == 0) return false;
  std::string extension = name.substr(dot + 1);
  std::transform(extension.begin(), extension.end(), extension.begin(),
                 [](unsigned char c) { return c >= 'A' && c <= 'Z' ? c - 'A' + 'a' : c; });
  return std::find(kRaw.begin(), kRaw.end(), extension) != kRaw.end();
}

void set_folder(std::filesystem::path folder) {
  std::lock_guard lock(named().mutex);
  if (!named().folder) named().folder = std::move(folder);
}

std::optional<std::filesystem::path> folder() {
  std::lock_guard lock(named().mutex);
  return named().folder;
}

std::filesystem::path preview_file(const std::filesystem::path& folder, std::string_view checksum) {
  return folder / "previews" / (std::string(checksum) + ".jpg");
}

}  // namespace parimonde::desktop::previews
