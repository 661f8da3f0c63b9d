// A look at a dropped folder before anything is imported: counts and examples from which
// the import dialogs decide whether to import at once or to ask how the folder is laid
// out. Only reads; keeps nothing.
//
// JSON, keys in this order: {"unambiguous", "ambiguous", "images", "examples", "folders",
// "pairable", "pair_by_name", "pair_by_kind", "loose", "folder_examples"}.
#pragma once

#include <cstdint>
#include <filesystem>
#include <string>
#include <vector>

#include "ingest/error.hpp"
#include "ingest/scanning/scan.hpp"
#include "support/io_error.hpp"
#include "support/json_write.hpp"

namespace parimonde::ingest {

struct FolderPreview {
  std::uint64_t unambiguous = 0;             // files that are neither TEXT nor DOCUMENT
  std::uint64_t ambiguous = 0;               // TEXT and DOCUMENT files anywhere in the tree
  std::uint64_t images = 0;                  // pictures the text recogniser takes
  std::vector<std::string> examples;         // `relative` of the first three ambiguous files
  std::uint64_t folders = 0;                 // top-level subfolders holding a scanned file
  bool pairable = false;                     // some top-level subfolder holds more than one file
  bool pair_by_name = false;                 // some name stem occurs in two top-level subfolders
  bool pair_by_kind = false;                 // pairable, and no subfolder holds a kind twice
  std::uint64_t loose = 0;                   // files directly in the folder
  std::vector<std::string> folder_examples;  // the first three subfolder names, sorted
  bool operator==(const FolderPreview&) const = default;
};

// The preview of a scan's files (its refusals and skipped count play no part). Paths are
// shown with U+FFFD for bytes that are not UTF-8; stems are compared lower-cased.
FolderPreview preview_of(const ScanReport& report);

// Scans `path` (a folder, or one file previewed as one loose file) and previews it; fails
// only as the scan does ("{path} is not a folder").
Result<FolderPreview> inspect_folder(const std::filesystem::path& path);

// Whether `path` names a folder, links followed; the system's error when it cannot be
// examined.
support::IoResult<bool> source_is_folder(const std::filesystem::path& path);

void write(support::json::Writer& w, const FolderPreview& preview);

}  // namespace parimonde::ingest
