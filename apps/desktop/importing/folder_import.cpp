/*
 * Imports a scanned folder in two phases: read_folder gathers texts and tables from the files
 * without the store, then import_read plans against the store and commits. The flat layout plans
 * each file as its own candidate in plan_flat, while the other layouts are first sorted by
 * grouped() and then planned by plan_grouped. Both ways fill one Planned and one report of counts,
 * and a single Import command at the end carries everything created and refreshed.
 */
#include "apps/desktop/importing/folder_import.hpp"

#include <map>
#include <unordered_map>

#include "apps/desktop/importing/file_facts.hpp"
#include "apps/desktop/importing/plan.hpp"
#include "apps/desktop/importing/readings.hpp"
#include "apps/desktop/importing/refreshable.hpp"
#include "apps/desktop/importing/structured.hpp"
#include "command/execute.hpp"
#include "ingest/documents/open.hpp"
#include "ingest/path_names.hpp"
#include "store/media.hpp"
#include "support/case_mapping.hpp"
#include "support/utf8.hpp"
#include "support/white_space.hpp"

namespace parimonde::desktop::importing {

namespace {

using ingest::FileKind;
using ingest::ScannedFile;

// One file planned as its own candidate.
Prepared prepare_file(const ScannedFile& file, ReadFolder& read) {
  Prepared p;
  // Here and in `media` these are pointers into the scan's file list, so the scan must outlive the
  // Prepared.
  p.files = {&file};
  if (auto source = read.take_source(file)) {
    // Taken before the next line moves the whole source away.
    p.content = source->text;
    p.sources.push_back(std::move(*source));
  }
  if (file.kind != FileKind::Text) p.media = {&file};
  p.attributes = file_attributes(file);
  return p;
}

Result<void> plan_flat(store::Store& store, std::string_view decision,
                       const ingest::ScanReport& scan, ingest::Treatment text, IngestReport& report,
                       ReadFolder& read, const std::optional<std::filesystem::path>& pictures,
                       Planned& planned) {
  // The decision's media read once for the whole folder, not searched again for each file;
  // nothing is written until the plan is committed.
  std::unordered_map<std::string, store::ExistingMedia> by_path;
  // If a path occurs more than once, the first item met keeps it, because try_emplace leaves an
  // existing entry alone.
  for (auto& [candidate, items] : TRY(store::Media(store).media_by_candidate(decision)))
    for (auto& item : items)
      by_path.try_emplace(item.path,
                          store::ExistingMedia{std::move(item.id), kernel::CandidateId(candidate),
                                               std::move(item.checksum)});
  for (const auto& file : scan.files) {
    // When text is kept as sources, these files are only counted and become no candidate.
    if (text == ingest::Treatment::Sources &&
        (file.kind == FileKind::Text || file.kind == FileKind::Document)) {
      ++report.needs_interpretation;
      continue;
    }
    std::optional<store::ExistingMedia> found;
    // The key must be the same lossy text that reference() stores as the path; any other form
    // would miss the item and create the candidate again.
    if (auto at = by_path.find(support::lossy_text(file.path)); at != by_path.end())
      found = at->second;
    // The same path with the same fingerprint is settled here, before any work is spent on
    // preparing the file.
    if (found && found->checksum == file.fingerprint) {
      ++report.unchanged;
      continue;
    }
    Prepared p = prepare_file(file, read);
    // A changed file is read again like a grouped one, so its text and readings follow
    // it; a text file has no media item and is known by the blocks read from it.
    std::optional<kernel::CandidateId> existing;
    // A known media item names its candidate directly. Any other file that is not text has nothing
    // to match by and goes on to be created.
    if (found)
      existing = found->candidate;
    else if (file.kind == FileKind::Text)
      existing = match(store, decision, p);
    if (existing) {
      // The refresh counts a file with a media item; a text file is counted here.
      auto refreshed = TRY(refresh(store, decision, *existing, p, report, pictures));
      if (!found) ++(refreshed ? report.updated : report.unchanged);
      if (refreshed) planned.refreshed.push_back(std::move(*refreshed));
      continue;
    }
    command::Imported created;
    // The id is made first because the readings below are built for it.
    created.candidate = kernel::CandidateId(TRY(support::new_id(support::kCandidatePrefix)));
    created.title = file.title;
    created.subtitle = support::lossy_text(file.relative);
    created.content = std::move(p.content);
    created.readings = imported_readings(p.sources, created.candidate, decision, pictures);
    // A text file has no media and so gets no reference. The file is the only one of its
    // candidate, so its media item is the primary one.
    if (!p.media.empty()) created.media.push_back(TRY(reference(file, false)));
    created.attributes = std::move(p.attributes);
    planned.created.push_back(std::move(created));
    ++report.created;
  }
  return {};
}

// The first component of a relative path, or none for a file lying in the folder itself.
std::optional<std::string> folder_key(const std::filesystem::path& relative) {
  // A path needs at least two components: "a/b/c.txt" gives "a", while "c.txt" gives none.
  auto it = relative.begin();
  if (it == relative.end() || std::next(it) == relative.end()) return std::nullopt;
  return support::lossy_text(*it);
}

// A name's stem, trimmed; none when the name is no plain name or nothing is left.
std::optional<std::string> stem_of(const std::filesystem::path& relative) {
  const auto name = relative.filename();
  const std::string& n = name.native();
  if (n.empty() || n == ".") return std::nullopt;
  std::string stem;
  // Handled apart because cutting at the last dot would leave ".".
  if (n == "..") {
    stem = n;
  } else {
    // Only the last extension goes, and a leading dot does not start one: "a.tar.gz" gives "a.tar"
    // and ".env" stays whole.
    const auto dot = n.rfind('.');
    stem = dot == std::string::npos || dot == 0 ? n : n.substr(0, dot);
  }
  std::string trimmed(support::trim_white(support::lossy_text(std::string_view(stem))));
  if (trimmed.empty()) return std::nullopt;
  return trimmed;
}

std::vector<Group> grouped(const ingest::ScanReport& scan, ingest::ImportAs::Layout layout,
                           IngestReport& report) {
  // The ordered map returns the groups sorted by key, whatever the order of the scan. The keys are
  // dropped at the end, so each group must carry its own name.
  std::map<std::string, Group> groups;  // std::string orders bytes as unsigned
  for (const auto& file : scan.files) {
    if (layout == ingest::ImportAs::Layout::Folders) {
      const auto key = folder_key(file.relative);
      // A file lying directly in the folder belongs to no group and is only counted.
      if (!key) {
        ++report.needs_interpretation;
        continue;
      }
      auto& g = groups[*key];
      if (g.files.empty()) g.name = *key;
      g.files.push_back(&file);
    } else {
      const auto stem = stem_of(file.relative);
      if (!stem) {
        ++report.needs_interpretation;
        continue;
      }
      // Lower-casing the key brings "Lamp.jpg" and "lamp.txt" into one group, which takes its name
      // from the title of the file scanned first.
      auto& g = groups[support::lower(*stem)];
      if (g.files.empty()) g.name = file.title;
      g.files.push_back(&file);
    }
  }
  std::vector<Group> out;
  for (auto& [key, g] : groups) out.push_back(std::move(g));
  return out;
}

}  // namespace

// The check on the path comes first, so other files are not opened. A picture whose text is not
// worth reading, or is only white space, gives none.
std::optional<ingest::Opened> recognise_picture(const std::filesystem::path& path) {
  if (!ingest::recognisable_picture(path)) return std::nullopt;
  auto opened = ingest::open(path);
  if (!ingest::Opened::worth_reading(opened.text) || support::trim_white(opened.text).empty())
    return std::nullopt;
  return opened;
}

// Only pictures with usable text get an entry, so a path that is absent from the result is no
// error.
RecognisedPictures recognise_images(const ingest::ScanReport& scan) {
  RecognisedPictures out;
  for (const auto& file : scan.files) {
    if (auto opened = recognise_picture(file.path)) out.emplace(file.path, std::move(*opened));
  }
  return out;
}

ReadFolder read_folder(const ingest::ScanReport& scan, const ingest::ImportAs& plan,
                       const RecognisedPictures& recognised, std::string_view decision) {
  const bool flat = plan.layout == ingest::ImportAs::Layout::Flat;
  ReadFolder read;
  for (const auto& file : scan.files) {
    // A flat import that keeps text as sources notes its text files without reading them.
    if (flat && plan.text == ingest::Treatment::Sources &&
        (file.kind == FileKind::Text || file.kind == FileKind::Document))
      continue;
    if (auto source = source_text(file, recognised)) read.sources.emplace(file.path, *source);
    // Tables are read for grouped layouts only; in a flat import a structured file takes part
    // through its source text alone.
    if (flat || !structured::is_structured(file.path)) continue;
    // A file that yields no records simply gets no table, and the reading goes on with its source
    // text still in place.
    if (auto records = structured::candidates_for_folder(file.path, decision))
      read.tables.emplace(file.path, std::move(*records));
  }
  return read;
}

Result<IngestReport> import_read(store::Store& store, std::string_view decision,
                                 const ingest::ScanReport& scan, const ingest::ImportAs& plan,
                                 ReadFolder read,
                                 const std::optional<std::filesystem::path>& pictures) {
  // The counts start from the scan and planning adds to them, so this comes before either branch.
  IngestReport report = IngestReport::from_scan(scan);
  Planned planned;
  if (plan.layout == ingest::ImportAs::Layout::Flat) {
    TRY(plan_flat(store, decision, scan, plan.text, report, read, pictures, planned));
  } else {
    // grouped() also writes to the report, counting the files it cannot place, before plan_grouped
    // goes on with the same report.
    planned = TRY(
        plan_grouped(store, decision, grouped(scan, plan.layout, report), report, read, pictures));
  }
  // With nothing to create or refresh, the counts are returned and no empty command is committed.
  if (planned.created.empty() && planned.refreshed.empty()) return report;
  TRY(command::commit(
      store, decision,
      command::Command(command::Import{std::move(planned.created), std::move(planned.refreshed)})));
  return report;
}

Result<IngestReport> import_with_recognised(store::Store& store, std::string_view decision,
                                            const ingest::ScanReport& scan,
                                            const ingest::ImportAs& plan,
                                            const RecognisedPictures& recognised,
                                            const std::optional<std::filesystem::path>& pictures) {
  // Runs both phases in one go; a caller that wants to read at one time and import at another
  // calls the two functions itself.
  return import_read(store, decision, scan, plan, read_folder(scan, plan, recognised, decision),
                     pictures);
}

}  // namespace parimonde::desktop::importing
