// Keeping what a decision says about its media files in step with the disk: whether each
// file is still there, its size and a derived display preview (filled each time candidates
// are shown or exported, never stored), and, when hosting starts, the content hashes of
// the files that lack one.
#pragma once

#include <filesystem>
#include <map>
#include <optional>
#include <span>
#include <string>
#include <utility>
#include <vector>

#include "kernel/ids.hpp"
#include "store/candidate.hpp"
#include "store/store.hpp"

namespace parimonde::desktop::importing {

// Whether the path's extension, ASCII lower-cased, is one of the camera RAW formats whose
// pictures get a derived preview.
bool wants_preview(const std::filesystem::path& path);

// For every item: missing unless its path (links followed) names a regular file, the
// file's size when it does; and, when `previews` (the previews cache folder) is known, the
// path of "{previews}/previews/{checksum}.jpg" for a camera RAW picture not stored as
// missing whose preview exists. Asks the file system only; never fails.
void mark_missing_media(std::vector<store::Candidate>& candidates,
                        const std::optional<std::filesystem::path>& previews);
// The same for candidates held elsewhere.
void mark_missing_media(std::span<store::Candidate* const> candidates,
                        const std::optional<std::filesystem::path>& previews);

// The files of the candidates' media whose content hash is not cached, by fingerprint
// (the later path kept for a shared one). Reads the store: call it locked. A candidate or
// file that cannot be read is passed over.
std::map<std::string, std::filesystem::path> unaddressed_media(
    store::Store& store, std::span<const kernel::CandidateId> candidates);

// (fingerprint, SHA-256 of the whole file) for each of them, in fingerprint order; a file
// that cannot be opened as an ordinary file or read is passed over. Reads whole files:
// call it without the store lock.
std::vector<std::pair<std::string, std::string>> address_media(
    const std::map<std::string, std::filesystem::path>& files);

}  // namespace parimonde::desktop::importing
