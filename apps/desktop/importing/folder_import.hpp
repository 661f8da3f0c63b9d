// A folder scan made into one import of a decision: a candidate per file, per first-level
// subfolder or per file stem, each new or a refresh of the one the decision already holds,
// committed as one undoable command (nothing at all when nothing is new). The files are
// read first, without the store lock (`recognise_images`, then `read_folder`); only the
// plan and its commit hold it (`import_read`).
#pragma once

#include <filesystem>
#include <optional>
#include <string_view>

#include "apps/desktop/importing/error.hpp"
#include "apps/desktop/importing/import_report.hpp"
#include "apps/desktop/importing/plan.hpp"
#include "apps/desktop/importing/source_text.hpp"
#include "ingest/scanning/import_plan.hpp"
#include "ingest/scanning/scan.hpp"
#include "store/store.hpp"

namespace parimonde::desktop::importing {

// What the recogniser reads in a picture it takes, when that holds more than 19 words and
// is not blank; none otherwise. Runs the recogniser: call it without the store lock.
std::optional<ingest::Opened> recognise_picture(const std::filesystem::path& path);

// The pictures of the scan the recogniser takes whose reading holds more than 19 words,
// by path. A picture it cannot read is simply left out. Runs the recogniser: call it
// without the store lock.
RecognisedPictures recognise_images(const ingest::ScanReport& scan);

// What the files of `scan` give as `plan` lays them out: their text (a recognised picture's
// reading, a text file's, a document's words) and their tables' candidates. Reads every
// file: call it without the store lock.
ReadFolder read_folder(const ingest::ScanReport& scan, const ingest::ImportAs& plan,
                       const RecognisedPictures& recognised, std::string_view decision);

// The import of `scan` into `decision` as `plan` lays it out, from what `read` holds of
// its files, which it takes over; reads no file. A file already imported (its media item,
// or for a text file the blocks read from it) is refreshed, re-read when its checksum
// changed, and counted unchanged when nothing did. Any store or commit failure ends it
// with nothing written.
Result<IngestReport> import_read(store::Store& store, std::string_view decision,
                                 const ingest::ScanReport& scan, const ingest::ImportAs& plan,
                                 ReadFolder read,
                                 const std::optional<std::filesystem::path>& pictures);

// read_folder, then import_read, in one step (for a caller that holds no lock road of its
// own: the tests and the benchmark).
Result<IngestReport> import_with_recognised(store::Store& store, std::string_view decision,
                                            const ingest::ScanReport& scan,
                                            const ingest::ImportAs& plan,
                                            const RecognisedPictures& recognised,
                                            const std::optional<std::filesystem::path>& pictures);

}  // namespace parimonde::desktop::importing
