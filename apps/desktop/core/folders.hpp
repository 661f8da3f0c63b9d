// The application's own folders: the user's data, configuration and cache homes (on
// Linux the XDG homes, or ~/.local/share, ~/.config and ~/.cache) each joined with the
// identifier "com.parimonde.desktop". A home that cannot be told is none.
#pragma once

#include <filesystem>
#include <functional>
#include <optional>
#include <string>
#include <string_view>

namespace parimonde::desktop {

struct Folders {
  std::optional<std::filesystem::path> data;
  std::optional<std::filesystem::path> config;
  std::optional<std::filesystem::path> cache;
};

// Reads one environment variable; none when it is not set.
using Getenv = std::function<std::optional<std::string>(std::string_view)>;

// An XDG variable that is empty or not an absolute path is ignored, as if unset; the
// fallback under HOME needs an absolute HOME.
Folders resolve_folders(const Getenv& getenv);
// From the process environment.
Folders resolve_folders();

}  // namespace parimonde::desktop
