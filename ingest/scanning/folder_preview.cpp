/*
 * Reduces a folder scan to counts, flags and a few examples, and writes them as JSON.
 * inspect_folder runs the scan and hands its report to preview_of, which works in two passes: the
 * first counts the files and groups them by top-level subfolder, the second compares the groups to
 * see whether files could be paired by name or by kind. The groups hold pointers into the report,
 * which must stay unchanged meanwhile.
 */
#include "ingest/scanning/folder_preview.hpp"

#include <sys/stat.h>

#include <map>
#include <set>
#include <utility>

#include "ingest/opened.hpp"
#include "ingest/path_names.hpp"
#include "ingest/vetted.hpp"
#include "support/case_mapping.hpp"
#include "support/utf8.hpp"

namespace parimonde::ingest {
namespace fs = std::filesystem;
namespace {

constexpr std::size_t kExamples = 3;

bool ambiguous(FileKind kind) { return kind == FileKind::Text || kind == FileKind::Document; }

// The name stem of the file, as lower-cased text.
std::string stem_of(const fs::path& path) {
  const auto name = last_name(path.native());
  return support::lower(support::lossy_text(split_name(name.value_or("")).stem));
}

// The first component of `relative` when it has at least two.
std::optional<std::string> top_folder(const fs::path& relative) {
  std::vector<std::string_view> parts;
  for (const auto& part : relative)
    if (!part.empty()) parts.push_back(part.native());
  // "notes/a.txt" gives "notes"; "a.txt" alone gives none and is counted as loose.
  if (parts.size() < 2) return std::nullopt;
  return support::lossy_text(parts.front());
}

void strings(support::json::Writer& w, const std::vector<std::string>& list) {
  w.begin_array();
  for (const auto& s : list) w.string(s);
  w.end_array();
}

}  // namespace

FolderPreview preview_of(const ScanReport& report) {
  FolderPreview p;
  std::map<std::string, std::vector<const ScannedFile*>> groups;  // byte order of the names
  for (const auto& f : report.files) {
    if (ambiguous(f.kind)) {
      ++p.ambiguous;
      if (p.examples.size() < kExamples) p.examples.push_back(support::lossy_text(f.relative));
    } else {
      ++p.unambiguous;
    }
    if (recognisable_picture(f.path)) ++p.images;
    if (auto top = top_folder(f.relative)) {
      groups[*top].push_back(&f);
    } else {
      ++p.loose;
    }
  }
  p.folders = groups.size();
  std::map<std::string, std::uint64_t> stem_groups;  // stem -> groups holding it
  p.pair_by_kind = true;
  for (const auto& [name, files] : groups) {
    if (p.folder_examples.size() < kExamples) p.folder_examples.push_back(name);
    if (files.size() > 1) p.pairable = true;
    // A set counts a stem once per folder: "a/x.txt" with "a/x.jpg" does not set pair_by_name, but
    // "a/x.txt" with "b/x.jpg" does.
    std::set<std::string> stems;
    std::set<FileKind> kinds;
    for (const ScannedFile* f : files) {
      stems.insert(stem_of(f->path));
      // The insert fails when the folder already holds this kind, and one such folder rules out
      // pairing by kind for the whole preview.
      if (!kinds.insert(f->kind).second) p.pair_by_kind = false;
    }
    for (const auto& stem : stems)
      if (++stem_groups[stem] >= 2) p.pair_by_name = true;
  }
  // The flag started true, so it is still true when there are no subfolders or each holds a single
  // file; pairable turns it off in those cases.
  p.pair_by_kind = p.pair_by_kind && p.pairable;
  return p;
}

Result<FolderPreview> inspect_folder(const fs::path& path) {
  return preview_of(TRY(scan_folder(path)));
}

support::IoResult<bool> source_is_folder(const fs::path& path) {
  const auto st = TRY(metadata_of(path, true));
  return S_ISDIR(st.st_mode);
}

void write(support::json::Writer& w, const FolderPreview& p) {
  w.begin_object();
  w.key("unambiguous").number(p.unambiguous);
  w.key("ambiguous").number(p.ambiguous);
  w.key("images").number(p.images);
  w.key("examples");
  strings(w, p.examples);
  w.key("folders").number(p.folders);
  w.key("pairable").boolean(p.pairable);
  w.key("pair_by_name").boolean(p.pair_by_name);
  w.key("pair_by_kind").boolean(p.pair_by_kind);
  w.key("loose").number(p.loose);
  w.key("folder_examples");
  strings(w, p.folder_examples);
  w.end_object();
}

}  // namespace parimonde::ingest
