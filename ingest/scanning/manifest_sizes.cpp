#include "ingest/scanning/manifest_sizes.hpp"

#include <algorithm>
#include <optional>
#include <system_error>

#include "ingest/scanning/folder_walk.hpp"
#include "ingest/scanning/scan.hpp"

namespace parimonde::ingest::manifest {

namespace fs = std::filesystem;

namespace {

// Pass one takes every regular file the walk hands on, with the length of the file it
// names, and passes over everything else without a word.
class Listing : public WalkVisitor {
 public:
  void file(const fs::path& path, const struct stat&, const struct stat& status, int) override {
    entries.push_back(
        Entry{path, static_cast<std::uint64_t>(status.st_size), kind_of(path), std::nullopt});
  }
  std::vector<Entry> entries;
};

}  // namespace

Manifest sizes(const fs::path& root, const Instance& machine, bool recursive) {
  std::error_code ec;
  std::optional<fs::path> canonical = fs::canonical(root, ec);
  if (ec) canonical.reset();
  Listing listing;
  walk_folder(root, canonical, WalkOptions{.recursive = recursive, .vet_folders = false}, listing);
  std::stable_sort(listing.entries.begin(), listing.entries.end(),
                   [](const Entry& a, const Entry& b) { return path_before(a.path, b.path); });
  return Manifest{machine, root, std::move(listing.entries)};
}

}  // namespace parimonde::ingest::manifest
