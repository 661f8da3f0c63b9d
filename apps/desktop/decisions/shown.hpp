// What the decision view changes in the candidates it shows, never in the store.
//
// mark_missing_media: each media item as the disk has it now. A regular file (links
// followed) is present with its length; anything else, or a path whose facts cannot be
// read, is missing with no length. Before that, while a previews folder is known, a
// picture stored as present whose path has a camera-RAW extension and whose checksum is
// known gets the path of its preview when something lies there. Failures of the file
// system are never errors.
//
// stop_citing_overridden: a value the user has overridden no longer cites where the
// original was read: its source reference and provenance are dropped, and everything else
// stays.
#pragma once

#include <filesystem>
#include <optional>
#include <vector>

#include "store/candidate.hpp"

namespace parimonde::desktop::decisions {

void mark_missing_media(std::vector<store::Candidate>& candidates,
                        const std::optional<std::filesystem::path>& previews);
void stop_citing_overridden(std::vector<store::Candidate>& candidates);

}  // namespace parimonde::desktop::decisions
