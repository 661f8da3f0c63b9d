// How the module reads a file's name out of a path: its last component, the stem and the
// extension of that name, and the name as text. Paths are taken as the bytes the system
// uses; nothing here touches the file system.
#pragma once

#include <filesystem>
#include <optional>
#include <string>
#include <string_view>

namespace parimonde::ingest {

// The last component of `path` when it is an ordinary name: trailing separators are
// ignored, and an empty path, the root, "." and ".." have none.
std::optional<std::string_view> last_name(std::string_view path);

// A name split at its last ".": the extension is the text after it, and there is none
// when the name holds no "." or its only "." is the first character (".bashrc"). A name
// ending in "." has an empty extension. The stem is the name without "." and extension.
struct NameParts {
  std::string_view stem;
  std::optional<std::string_view> extension;
};
NameParts split_name(std::string_view name);

// The extension of the path's last name when it is valid UTF-8, as readers take it for a
// hint of the format; none otherwise.
std::optional<std::string_view> extension_text(const std::filesystem::path& path);

}  // namespace parimonde::ingest
