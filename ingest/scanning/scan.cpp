#include "ingest/scanning/scan.hpp"

#include <sys/stat.h>

#include <algorithm>
#include <optional>
#include <string_view>

#include "ingest/scanning/folder_walk.hpp"
#include "ingest/path_names.hpp"
#include "ingest/vetted.hpp"

namespace parimonde::ingest {
namespace fs = std::filesystem;
namespace {

// The scan's side of the walk: hidden names counted, everything not taken recorded with
// its reason, and each file opened through the vetted opening and described.
class Describing : public WalkVisitor {
 public:
  Describing(const fs::path& top, const std::optional<fs::path>& root) : top_(top), root_(root) {}

  void hidden(const fs::path&) override { ++report.skipped_hidden; }
  void refused(const fs::path& path, std::string sentence) override {
    report.refusals.push_back({path, std::move(sentence)});
  }
  void file(const fs::path& path, const struct stat& seen, const struct stat&,
            int folder) override {
    struct stat opened {};
    auto file = open_vetted(path, Seen::of(seen), root_, &opened, folder);
    if (!file) return refused(path, std::move(file.error()));
    auto described = describe(path, top_, std::move(*file), &opened);
    if (!described) return refused(path, described.error().message());
    report.files.push_back(std::move(*described));
  }

  ScanReport report;

 private:
  const fs::path& top_;
  const std::optional<fs::path>& root_;
};

ScanReport scan_one_file(const fs::path& path) {
  ScanReport report;
  auto file = open_ordinary(path);
  if (!file) {
    report.refusals.push_back({path, file.error().message()});
    return report;
  }
  auto described = describe(path, path.parent_path(), std::move(*file));
  if (!described) {
    report.refusals.push_back({path, described.error().message()});
  } else {
    report.files.push_back(std::move(*described));
  }
  return report;
}

}  // namespace

bool path_before(const fs::path& a, const fs::path& b) {
  // Paths written plainly (no doubled or trailing separator) compare as their bytes, with
  // the end of the text before "/" and "/" before every other byte: components that agree
  // agree byte for byte, and where they part, the one that ended comes first.
  const std::string_view x = a.native(), y = b.native();
  auto plain = [](std::string_view p) {
    return !p.ends_with('/') && p.find("//") == std::string_view::npos;
  };
  const auto at = static_cast<std::size_t>(std::ranges::mismatch(x, y).in1 - x.begin());
  if (at > 0 && plain(x) && plain(y)) {
    auto rank = [at](std::string_view p) {
      return at == p.size() ? 0 : p[at] == '/' ? 1 : 2 + static_cast<unsigned char>(p[at]);
    };
    return rank(x) < rank(y);
  }
  auto i = a.begin(), j = b.begin();
  for (; i != a.end() && j != b.end(); ++i, ++j) {
    const int c = i->native().compare(j->native());
    if (c != 0) return c < 0;
  }
  return i == a.end() && j != b.end();
}

Result<ScanReport> scan_folder(const fs::path& path) {
  const auto st = metadata_of(path, true);
  if (st && S_ISREG(st->st_mode)) return scan_one_file(path);
  if (!st || !S_ISDIR(st->st_mode))
    return std::unexpected(IngestError::not_a_folder(path));

  std::error_code ec;
  std::optional<fs::path> root = fs::canonical(path, ec);
  if (ec) root.reset();
  Describing describing(path, root);
  walk_folder(path, root, WalkOptions{}, describing);
  ScanReport report = std::move(describing.report);

  std::stable_sort(
      report.files.begin(), report.files.end(),
      [](const ScannedFile& x, const ScannedFile& y) { return path_before(x.path, y.path); });
  std::stable_sort(report.refusals.begin(), report.refusals.end(),
                   [](const Refusal& x, const Refusal& y) {
                     if (path_before(x.path, y.path)) return true;
                     if (path_before(y.path, x.path)) return false;
                     return x.sentence < y.sentence;
                   });
  return report;
}

}  // namespace parimonde::ingest
