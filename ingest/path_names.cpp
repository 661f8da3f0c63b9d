/*
 * Cuts names out of paths by byte position, without copying: the returned views point into the
 * caller's string or path, which must outlive them.
 */
#include "ingest/path_names.hpp"

#include "support/utf8.hpp"

namespace parimonde::ingest {

std::optional<std::string_view> last_name(std::string_view path) {
  while (!path.empty() && path.back() == '/') path.remove_suffix(1);
  // "a/b.txt/" has lost its last slash by now and yields "b.txt"; "/" has become empty and yields
  // none.
  const auto slash = path.rfind('/');
  const std::string_view name = slash == std::string_view::npos ? path : path.substr(slash + 1);
  if (name.empty() || name == "." || name == "..") return std::nullopt;
  return name;
}

NameParts split_name(std::string_view name) {
  // Searching from the end splits "a.tar.gz" into "a.tar" and "gz".
  const auto dot = name.rfind('.');
  if (dot == std::string_view::npos || dot == 0) return {name, std::nullopt};
  return {name.substr(0, dot), name.substr(dot + 1)};
}

std::optional<std::string_view> extension_text(const std::filesystem::path& path) {
  const auto name = last_name(path.native());
  if (!name) return std::nullopt;
  const auto extension = split_name(*name).extension;
  if (!extension || !support::valid_utf8(*extension)) return std::nullopt;
  return extension;
}

}  // namespace parimonde::ingest
