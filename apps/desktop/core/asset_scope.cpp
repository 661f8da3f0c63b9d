/*
 * Decides by path alone whether a file may be served: `allows` normalizes the path, applies the
 * denials, then the hidden-component rule, and looks at what the user admitted only when that rule
 * would refuse. The admitted and protected paths share one mutex; the denied folders are filled in
 * the constructor and read without it. `allows` does not consult the protected files, so a caller
 * has to ask `protects` as well, with the identity of the opened file.
 */
#include "apps/desktop/core/asset_scope.hpp"

#include <system_error>

#include <sys/stat.h>

namespace parimonde::desktop {
namespace {

namespace fs = std::filesystem;

bool hidden_component(const fs::path& p) {
  for (const auto& part : p.relative_path()) {
    if (part.native().starts_with('.')) return true;
  }
  return false;
}

bool under_kernel_folder(const fs::path& p) {
  // The iterator walks the path it came from, which must outlive it.
  const fs::path relative = p.relative_path();
  const auto part = relative.begin();
  return part != relative.end() && (*part == "proc" || *part == "sys");
}

}  // namespace

AssetScope::AssetScope(std::optional<fs::path> config_folder) {
  if (!config_folder) return;
  denied_folders_.insert(config_folder->lexically_normal());
  std::error_code ec;
  // Resolves the part of the path that exists, so the folder need not be there yet; on an error
  // only the form as given is denied.
  const fs::path resolved = fs::weakly_canonical(*config_folder, ec);
  if (!ec) denied_folders_.insert(resolved);
}

bool AssetScope::denied(const fs::path& p) const {
  const std::string name = p.filename().native();
  // "*.json": the wildcard never matches a leading dot, but it may match nothing, so
  // ".json" itself is denied while ".other.json" is not.
  if (!name.ends_with(".json") || (name.starts_with('.') && name.size() > 5)) return false;
  return denied_folders_.contains(p.parent_path());
}

bool AssetScope::allows(const fs::path& resolved) const {
  if (!resolved.is_absolute()) return false;
  const fs::path p = resolved.lexically_normal();
  // Normalizing keeps a trailing slash, which leaves an empty last component: "/a/b/" and "/" are
  // both refused here.
  if (p.filename().empty()) return false;
  if (denied(p) || under_kernel_folder(p)) return false;
  if (!hidden_component(p)) return true;
  std::lock_guard lock(mutex_);
  if (files_.contains(p) || folders_.contains(p)) return true;
  // With "/home/u/.shots" admitted, "/home/u/.shots/a.png" passes, while "/home/u/.shots/.b.png"
  // and "/home/u/.shots/sub/a.png" do not.
  return folders_.contains(p.parent_path()) && !p.filename().native().starts_with('.');
}

void AssetScope::admit_file(const fs::path& resolved) {
  std::lock_guard lock(mutex_);
  files_.insert(resolved.lexically_normal());
}

void AssetScope::admit_folder(const fs::path& resolved) {
  fs::path p = resolved.lexically_normal();
  // "/a/b/" is stored as "/a/b", the form `parent_path` gives in `allows`; with the slash kept the
  // lookup would miss. The root stays "/".
  if (p.filename().empty() && p.has_parent_path() && p != p.root_path()) p = p.parent_path();
  std::lock_guard lock(mutex_);
  folders_.insert(p);
}

void AssetScope::protect(const fs::path& file) {
  std::lock_guard lock(mutex_);
  protected_.push_back(file);
}

bool AssetScope::protects(dev_t device, ino_t inode) const {
  std::lock_guard lock(mutex_);
  for (const fs::path& file : protected_) {
    struct stat st {};
    // `stat` follows links, and a file that does not exist matches nothing.
    if (::stat(file.c_str(), &st) == 0 && st.st_dev == device && st.st_ino == inode) return true;
  }
  return false;
}

}  // namespace parimonde::desktop
