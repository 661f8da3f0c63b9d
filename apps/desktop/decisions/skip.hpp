// The three changes beside an answer, each one command of the decision's log:
//   skip_comparison: puts the pair aside unanswered, recorded as an event whose outcome is
//     a skip (source USER, never blind), with the graph's expectation when it had one; every
//     pending open of the two candidates goes, however old, and nothing is kept of them: no
//     judgement provenance is written for a skip.
//   retire_event: withdraws one answer (reason USER_WITHDRAWN, replacing any other reason);
//     refused for an answer retired as UNDONE ("that answer has already been undone, so
//     there is nothing left to withdraw") and for an event that is not the decision's
//     ("event {id} not found").
//   note_blind: a dated entry saying blind mode was turned on or off; changes nothing,
//     cannot be undone, and keeps the decision's redo.
// The first two answer the decision's view, built after the lock is released.
#pragma once

#include <string_view>

#include "apps/desktop/core/app_state.hpp"
#include "apps/desktop/decisions/error.hpp"
#include "apps/desktop/decisions/view.hpp"

namespace parimonde::desktop::decisions {

Result<DecisionView> skip_comparison(GuardedStore& store, std::string_view decision,
                                     std::string_view left, std::string_view right);
Result<DecisionView> retire_event(GuardedStore& store, std::string_view decision,
                                  std::string_view event);
Result<void> note_blind(GuardedStore& store, std::string_view decision, bool on);

}  // namespace parimonde::desktop::decisions
