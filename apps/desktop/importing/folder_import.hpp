// A folder scan made into one import of a decision: a candidate per file, per first-level
// subfolder or per file stem, each new or a refresh of the one the decision already holds,
// committed as one undoable command (nothing at all when nothing is new). Called with the
// store locked; the recogniser's work is done before, by `recognise_images`.
#pragma once

#include <filesystem>
#include <optional>
#include <string_view>

#include "apps/desktop/importing/error.hpp"
#include "apps/desktop/importing/import_report.hpp"
#include "apps/desktop/importing/source_text.hpp"
#include "ingest/import_plan.hpp"
#include "ingest/scan.hpp"
#include "store/store.hpp"

namespace parimonde::desktop::importing {

// What the recogniser reads in a picture it takes, when that holds more than 19 words and
// is not blank; none otherwise. Runs the recogniser: call it without the store lock.
std::optional<ingest::Opened> recognise_picture(const std::filesystem::path& path);

// The pictures of the scan the recogniser takes whose reading holds more than 19 words,
// by path. A picture it cannot read is simply left out. Runs the recogniser: call it
// without the store lock.
RecognisedPictures recognise_images(const ingest::ScanReport& scan);

// The import of `scan` into `decision` as `plan` lays it out. A file already imported
// (its media item, or for a text file the blocks read from it) is refreshed, re-read
// when its checksum changed, and counted unchanged when nothing did. Any store or commit
// failure ends it with nothing written.
Result<IngestReport> import_with_recognised(store::Store& store, std::string_view decision,
                                            const ingest::ScanReport& scan,
                                            const ingest::ImportAs& plan,
                                            const RecognisedPictures& recognised,
                                            const std::optional<std::filesystem::path>& pictures);

}  // namespace parimonde::desktop::importing
