// A person's edits of the candidates of one decision: their texts, their status, archiving
// one or several at once, and confirming at one stroke the values read into one that
// nobody has checked. Each builds one command of the log, commits it (refusals and
// inverses are the log's) and answers the decision's view rebuilt afterwards
// (apps/desktop/decisions/changed.hpp), so every edit is one history entry and one undo
// step. The store's lock is taken per step; the caller must not hold it.
#pragma once

#include <string_view>
#include <vector>

#include "apps/desktop/core/app_state.hpp"
#include "apps/desktop/decisions/error.hpp"
#include "apps/desktop/decisions/view.hpp"
#include "command/candidate_kinds.hpp"

namespace parimonde::desktop::decisions {

// All four texts as sent, untrimmed; an accepted call is applied and stamped even when
// nothing differs.
Result<DecisionView> update_candidate(GuardedStore& store, std::string_view decision,
                                      command::UpdateCandidate texts);

Result<DecisionView> set_candidate_status(GuardedStore& store, std::string_view decision,
                                          const kernel::CandidateId& candidate,
                                          store::Status status);

Result<DecisionView> set_candidate_archived(GuardedStore& store, std::string_view decision,
                                            const kernel::CandidateId& candidate, bool archived);

// One change for the whole selection, in its order; refused whole ("nothing was selected",
// or the first id that is not the decision's).
Result<DecisionView> set_candidates_archived(GuardedStore& store, std::string_view decision,
                                             const std::vector<kernel::CandidateId>& candidates,
                                             bool archived);

// Confirms every value of the candidate still unreviewed and not overridden, whatever its
// source; with none such, commits nothing and answers the view as it stands. An unknown
// candidate is NotFound "candidate {id}".
Result<DecisionView> confirm_candidate(GuardedStore& store, std::string_view decision,
                                       const kernel::CandidateId& candidate);

}  // namespace parimonde::desktop::decisions
