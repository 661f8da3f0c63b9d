// Walking a folder (or taking one file) into described files. The walk never follows a
// link out of the folder, never enters a link to a folder, and never opens a pipe, device
// or socket; hidden names (".", "Thumbs.db", "desktop.ini") are counted and passed over.
// A file that cannot be taken is listed with the sentence saying why and the walk goes
// on: the only failure of a whole scan is a path that is neither a folder nor a file.
// Runs on the caller's thread, one file at a time, and keeps nothing between calls.
#pragma once

#include <cstdint>
#include <filesystem>
#include <string>
#include <vector>

#include "ingest/error.hpp"
#include "ingest/scanning/describe.hpp"

namespace parimonde::ingest {

// A path not taken and why: a sentence of ingest/vetted.hpp or the system's error text.
struct Refusal {
  std::filesystem::path path;
  std::string sentence;
  bool operator==(const Refusal&) const = default;
};

struct ScanReport {
  std::vector<ScannedFile> files;  // sorted by path, component by component
  std::vector<Refusal> refusals;   // sorted by path, then sentence
  std::uint64_t skipped_hidden = 0;
};

// A folder is walked with every subfolder; a regular file (links followed) is described on
// its own, hidden or not, with `relative` its name. Anything else, or a path that cannot
// be examined, fails with NotAFolder.
Result<ScanReport> scan_folder(const std::filesystem::path& path);

// Whether `a` comes before `b`, comparing component by component, each as bytes: a
// folder's files come before a sibling whose name merely begins with the folder's name.
bool path_before(const std::filesystem::path& a, const std::filesystem::path& b);

}  // namespace parimonde::ingest
