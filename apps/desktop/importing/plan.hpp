// Planning a folder import: what each candidate-to-be is made of (its files in path order,
// the text they give, the files it shows, its joined content and attributes), whether the
// decision already holds it, and then either a new candidate or a refresh carrying only
// what changed. The files are read before (ReadFolder), so the plan reads only the store,
// under the caller's hold on it; it writes nothing, so the caller commits the result as
// one import or not at all.
#pragma once

#include <filesystem>
#include <map>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "apps/desktop/importing/error.hpp"
#include "apps/desktop/importing/import_report.hpp"
#include "apps/desktop/importing/source_text.hpp"
#include "apps/desktop/importing/structured_candidate.hpp"
#include "command/import_kinds.hpp"
#include "ingest/scanning/describe.hpp"
#include "store/store.hpp"

namespace parimonde::desktop::importing {

// Files the layout put together under one name, in scan order.
struct Group {
  std::string name;
  std::vector<const ingest::ScannedFile*> files;
};

// What the files of a scan gave, read before the store is locked: each file's source
// text, when it gives one, and each table's candidates, by absolute path.
struct ReadFolder {
  std::map<std::filesystem::path, CandidateSource> sources;
  std::map<std::filesystem::path, std::vector<structured::FolderCandidate>> tables;

  // The file's source, moved out: each file is planned once, and a document's text is
  // then held by its candidate alone.
  std::optional<CandidateSource> take_source(const ingest::ScannedFile& file);
  const std::vector<structured::FolderCandidate>* table(const ingest::ScannedFile& file) const;
};

// One candidate-to-be as the files give it.
struct Prepared {
  std::vector<const ingest::ScannedFile*> files;  // path order
  std::vector<CandidateSource> sources;
  std::vector<const ingest::ScannedFile*> media;  // the files it shows, path order
  std::optional<std::string> content;             // the sources' texts joined by "\n\n"
  store::model::AttributeList attributes;
};

struct Planned {
  std::vector<command::Imported> created;
  std::vector<command::Refreshed> refreshed;
};

// A value a table gave: typed from its text, EXTRACTED, citing where it was read;
// CONFIRMED unless only proposed.
store::model::AttributeValue extracted_value(const command::Extracted& field);

// A group's files sorted by relative path, their sources, media, content, and attributes:
// a table's record for this group (by the group's name, or its only record) over the
// file facts.
Prepared prepare_group(const Group& group, ReadFolder& read);

// The existing candidate these files are: the holder of the media item at the first file
// that has one, else the first holder of the first held block read from a source. Store
// errors only make a match less likely.
std::optional<kernel::CandidateId> match(store::Store& store, std::string_view decision,
                                         const Prepared& prepared);

// What `candidate` needs to become `prepared`: content when it is still the import's own,
// readings that differ (keeping holders a person placed), new files attached, checksums
// of changed files (counted updated, the others unchanged), roles so the first file is the
// primary, and the attributes `refreshable` lets through. None when nothing changed.
Result<std::optional<command::Refreshed>> refresh(
    store::Store& store, std::string_view decision, const kernel::CandidateId& candidate,
    const Prepared& prepared, IngestReport& report,
    const std::optional<std::filesystem::path>& pictures);

// Every group a new candidate titled by its name, or a refresh of the one it matches.
// Adds to the report's created, unchanged and updated counts.
Result<Planned> plan_grouped(store::Store& store, std::string_view decision,
                             std::vector<Group> groups, IngestReport& report, ReadFolder& read,
                             const std::optional<std::filesystem::path>& pictures);

}  // namespace parimonde::desktop::importing
