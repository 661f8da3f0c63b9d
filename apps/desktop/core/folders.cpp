/*
 * Builds the three folders from environment variables: each home comes from its XDG variable, or
 * else from HOME with a fixed suffix, and is then joined with the identifier. The lookup is a
 * passed function, so the same rules run over the process environment or over another source. Each
 * folder is resolved by itself, so one can be none while another is set.
 */
#include "apps/desktop/core/folders.hpp"

#include <cstdlib>

#include "apps/desktop/core/config.hpp"

namespace parimonde::desktop {
namespace {

namespace fs = std::filesystem;

std::optional<fs::path> absolute_from(const Getenv& getenv, std::string_view name) {
  auto value = getenv(name);
  if (!value || value->empty()) return std::nullopt;
  fs::path p(*value);
  if (!p.is_absolute()) return std::nullopt;
  return p;
}

std::optional<fs::path> home(const Getenv& getenv, std::string_view xdg,
                             std::string_view fallback) {
  // With XDG_DATA_HOME="data" (relative, so ignored) and HOME="/home/u" the result is
  // "/home/u/.local/share".
  if (auto p = absolute_from(getenv, xdg)) return p;
  if (auto h = absolute_from(getenv, "HOME")) return *h / fs::path(fallback);
  return std::nullopt;
}

std::optional<fs::path> joined(std::optional<fs::path> home) {
  if (!home) return std::nullopt;
  return *home / config::kIdentifier;
}

}  // namespace

Folders resolve_folders(const Getenv& getenv) {
  return {
      joined(home(getenv, "XDG_DATA_HOME", ".local/share")),
      joined(home(getenv, "XDG_CONFIG_HOME", ".config")),
      joined(home(getenv, "XDG_CACHE_HOME", ".cache")),
  };
}

Folders resolve_folders() {
  return resolve_folders([](std::string_view name) -> std::optional<std::string> {
    // The name is copied because a string_view need not end in the null byte that `getenv` relies
    // on.
    const char* v = std::getenv(std::string(name).c_str());
    if (v == nullptr) return std::nullopt;
    return std::string(v);
  });
}

}  // namespace parimonde::desktop
