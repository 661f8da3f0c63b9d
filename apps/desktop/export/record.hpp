// decision_record: the account of how a decision was reached, read from the store for an
// export. Who judged the direct relations, what each model judge pulled before answering,
// how the sides were balanced, which relations rest on inference alone, which answers came
// after limited viewing or after a file was opened in its own application, and the notes
// left on compared pairs.
//
// The caller holds the store lock for the whole call; nothing is written. The graph is
// the decision's current one, so retired judgements and archived candidates take no part
// in the counts and gaps; the notes are read for every pair ever compared, retired events
// and archived candidates included. Candidates are shown by the title of the first one in
// `candidates` with their id, an unknown id by the id itself. The owner is left empty for
// the caller to fill in.
#pragma once

#include <cstdint>
#include <span>
#include <string_view>

#include "export/input.hpp"
#include "kernel/graph.hpp"
#include "kernel/ranking.hpp"
#include "store/candidate.hpp"
#include "store/error.hpp"
#include "store/store.hpp"

namespace parimonde::desktop::exporting {

// Fails only with the first store read that fails (events, provenance, counterbalancing,
// notes). `status` and `inferred` are those of the ranking built from `graph`.
store::Result<parimonde::exporting::DecisionRecord> decision_record(
    store::Store& store, std::string_view decision, const kernel::PreferenceGraph& graph,
    const kernel::RankingStatus& status, std::uint64_t inferred,
    std::span<const store::Candidate> candidates);

}  // namespace parimonde::desktop::exporting
