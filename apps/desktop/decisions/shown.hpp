// What the decision view changes in the candidates it shows, never in the store, besides
// their media facts (importing::mark_missing_media): a value the user has overridden no
// longer cites where the original was read. Its source reference and provenance are
// dropped; the value, the override, the confidence and the review state stay.
#pragma once

#include <vector>

#include "store/candidate.hpp"

namespace parimonde::desktop::decisions {

void stop_citing_overridden(std::vector<store::Candidate>& candidates);

}  // namespace parimonde::desktop::decisions
