/*
 * Picks the folder the model files are read from and holds two paths that can each be set once.
 * Setters and readers share function-local statics, where a flag tells readers the path is ready.
 * weights() gathers the process's state into a ModelSearch, and weights_from() decides from that
 * and directory checks.
 */
#include "ingest/pictures/models_folder.hpp"

#include <sys/stat.h>

#include <atomic>
#include <cstdlib>
#include <mutex>
#include <system_error>

#include "ingest/resources.hpp"

namespace parimonde::ingest {
namespace {

namespace fs = std::filesystem;

struct Installed {
  std::once_flag once;
  std::optional<fs::path> folder;
  // Raised after folder is written, so a reader that sees true can read folder without a lock.
  std::atomic<bool> set{false};
};

Installed& installed_state() {
  static Installed state;
  return state;
}

Installed& cache_state() {
  static Installed state;
  return state;
}

bool set_once(Installed& state, const fs::path& folder) {
  bool took = false;
  // Of several callers at once, one runs the block; the others wait for it and return false.
  std::call_once(state.once, [&] {
    state.folder = folder;
    state.set = true;
    took = true;
  });
  return took;
}

bool names_directory(const fs::path& p) {
  std::error_code ec;
  return fs::is_directory(p, ec);
}

}  // namespace

fs::path installed_models() { return resource_folder() / "models"; }

bool set_installed(const fs::path& folder) { return set_once(installed_state(), folder); }

bool set_model_cache(const fs::path& folder) { return set_once(cache_state(), folder); }

std::optional<fs::path> model_cache() {
  auto& state = cache_state();
  if (!state.set) return std::nullopt;
  return state.folder;
}

fs::path weights_from(const ModelSearch& search) {
  if (search.environment && !search.environment->empty()) return fs::path(*search.environment);
  if (search.installed) return *search.installed;
  if (search.executable && search.executable->has_parent_path()) {
    const fs::path folder = search.executable->parent_path();
    if (names_directory(folder / "models")) return folder / "models";
    // The root is its own parent, so the comparison stops there. /opt/app/bin/prog tries
    // /opt/app/bin/models, then /opt/app/Resources/models.
    if (folder.has_parent_path() && folder.parent_path() != folder) {
      const fs::path resources = folder.parent_path() / "Resources" / "models";
      if (names_directory(resources)) return resources;
    }
  }
  return fs::path("models");
}

fs::path weights() {
  ModelSearch search;
  if (const char* env = std::getenv("PARIMONDE_MODELS")) search.environment = env;
  auto& state = installed_state();
  if (state.set) search.installed = state.folder;
  std::error_code ec;
  // Where /proc is not there, ec is set and both executable-relative steps are skipped.
  const fs::path self = fs::read_symlink("/proc/self/exe", ec);
  if (!ec) search.executable = self;
  return weights_from(search);
}

std::vector<std::string_view> absent(const fs::path& folder) {
  std::vector<std::string_view> missing;
  for (auto name : kModelFiles) {
    struct stat st {};
    // Every stat failure counts as absent, a dangling link included.
    if (::stat((folder / name).c_str(), &st) != 0) missing.push_back(name);
  }
  return missing;
}

}  // namespace parimonde::ingest
