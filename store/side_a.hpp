// The candidate that a stored judgement provenance text names on side A, for the tallies
// that read it on every decision view.
//
// `side_a_of(payload)` answers exactly what parse_judgement_provenance(payload)'s
// position_a is, none when the text does not read. Stored provenance is append-only and
// read again on every view, so answers are remembered by the whole text (a pure function
// of it, never stale); the memory is bounded and shared by every store of the process.
// Thread-safe.
#pragma once

#include <optional>
#include <string>

#include "kernel/ids.hpp"

namespace parimonde::store {

std::optional<kernel::CandidateId> side_a_of(std::string payload);

}  // namespace parimonde::store
