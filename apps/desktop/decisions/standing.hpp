// How two candidates the user picked by hand stand in the decision's current graph, and
// the chain of recorded answers behind it. Reads only.
//
// JSON: {"relation","kind","witness"}: "relation" how a stands to b (GREATER: a is
// preferred), "kind" DIRECT or INFERRED written only for GREATER, LESS and EQUIVALENT
// (absent, not null, otherwise), "witness" the shortest chain from the preferred candidate
// down (from a to b for a tie), null for UNKNOWN, CONFLICTED and a candidate with itself.
#pragma once

#include <optional>
#include <string>
#include <string_view>

#include "apps/desktop/core/app_state.hpp"
#include "apps/desktop/decisions/error.hpp"
#include "kernel/graph.hpp"
#include "kernel/relations.hpp"

namespace parimonde::desktop::decisions {

struct PairStanding {
  kernel::Relation relation;
  std::optional<kernel::WitnessChain> witness;
  friend bool operator==(const PairStanding&, const PairStanding&) = default;
};

std::string json_text(const PairStanding& standing);

// Under the store's lock for the whole read. A candidate that is archived or not of the
// decision is the kernel's refusal, unprefixed: "candidate {id} is not part of this
// decision".
Result<PairStanding> pair_standing(GuardedStore& store, std::string_view decision,
                                   std::string_view a, std::string_view b);

}  // namespace parimonde::desktop::decisions
