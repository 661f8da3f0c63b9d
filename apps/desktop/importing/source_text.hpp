// What text, if any, one scanned file gives the candidate it becomes part of: the whole
// of a text or table file, the words of a document, or what the recogniser read in a
// picture during this import. A file that cannot be read gives nothing, never a failure.
//
// Text and table files are read under the text cap (64 MiB; a larger one gives nothing)
// and without blocking on a pipe, so the store lock an import holds while this runs is
// never held over an unbounded read.
#pragma once

#include <filesystem>
#include <map>
#include <optional>
#include <string>

#include "ingest/opened.hpp"
#include "ingest/scanning/describe.hpp"

namespace parimonde::desktop::importing {

// One file of a planned candidate read as text.
struct CandidateSource {
  std::string path;                      // absolute, U+FFFD for bytes that are not UTF-8
  std::string text;                      // possibly empty
  std::optional<ingest::Opened> opened;  // only for a picture recognised in this import
  bool operator==(const CandidateSource&) const = default;
};

// The recogniser's readings of this import's pictures, by absolute path.
using RecognisedPictures = std::map<std::filesystem::path, ingest::Opened>;

// The first rule that applies: a recognised picture gives its text trimmed and a copy of
// the reading; another picture the recogniser takes gives nothing; a .csv or .json file,
// and a file of kind TEXT, gives its whole text when it is valid UTF-8; a DOCUMENT gives
// the text `open` reads when it is not blank (a refusal is dropped); anything else nothing.
std::optional<CandidateSource> source_text(const ingest::ScannedFile& file,
                                           const RecognisedPictures& recognised);

}  // namespace parimonde::desktop::importing
