// The conflicts of a decision's whole recorded history: the cycles and tie contradictions
// its answers form when every answer counts, withdrawn, undone and superseded ones and
// those about archived candidates included, so a contradiction settled by withdrawing an
// answer or archiving a candidate still shows. Reads only; not part of the view.
//
// The graph is built over every candidate of the decision (archived ones too) and every
// event in recording order with nothing treated as retired, except that a retired event
// that no longer fits the decision (a candidate gone, the same one twice, a stray winner,
// an inferred source) is left out without a word. The same fault in a live event fails
// with "stored history is not valid: …". An unknown decision has no conflicts.
#pragma once

#include <string_view>
#include <vector>

#include "apps/desktop/core/app_state.hpp"
#include "apps/desktop/decisions/error.hpp"
#include "kernel/conflict.hpp"

namespace parimonde::desktop::decisions {

// In the order the graph lists them; under the store's lock until they are copied.
Result<std::vector<kernel::Conflict>> historical_conflicts(GuardedStore& store,
                                                           std::string_view decision);

}  // namespace parimonde::desktop::decisions
