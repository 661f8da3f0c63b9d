// Identifiers minted by the store: "dec-", "cand-" or "ev-" followed by a fresh random
// version-4 UUID (40, 41, 39 characters). They read and write nothing; uniqueness rests on
// the randomness alone. A failing system random source is a Refused carrying its sentence:
// an id that is not random would break uniqueness, so none is made up.
#pragma once

#include <string>

#include "store/error.hpp"

namespace parimonde::store {

Result<std::string> new_decision_id();
Result<std::string> new_candidate_id();
Result<std::string> new_event_id();

}  // namespace parimonde::store
