/*
 * Turns each edit into a single command and hands it to changed, which commits it and then builds
 * the view. Most functions here only pack their arguments. confirm_candidate must first read the
 * candidate to find which values to confirm, so it holds the lock once itself before the commit
 * takes it again.
 */
#include "apps/desktop/decisions/candidate_edits.hpp"

#include "apps/desktop/decisions/changed.hpp"
#include "command/attribute_kinds.hpp"
#include "store/candidates.hpp"

namespace parimonde::desktop::decisions {

using store::model::ReviewState;

Result<DecisionView> update_candidate(GuardedStore& store, std::string_view decision,
                                      command::UpdateCandidate texts) {
  return changed(store, decision, std::move(texts));
}

Result<DecisionView> set_candidate_status(GuardedStore& store, std::string_view decision,
                                          const kernel::CandidateId& candidate,
                                          store::Status status) {
  return changed(store, decision, command::SetStatus{candidate, status});
}

Result<DecisionView> set_candidate_archived(GuardedStore& store, std::string_view decision,
                                            const kernel::CandidateId& candidate, bool archived) {
  return changed(store, decision, command::SetArchived{candidate, archived});
}

Result<DecisionView> set_candidates_archived(GuardedStore& store, std::string_view decision,
                                             const std::vector<kernel::CandidateId>& candidates,
                                             bool archived) {
  command::SetArchivedEach each;
  // Each id gets the same target state; duplicates and an empty selection are passed on as they
  // are, for the commit to judge.
  for (const kernel::CandidateId& id : candidates) each.states.emplace_back(id, archived);
  return changed(store, decision, std::move(each));
}

Result<DecisionView> confirm_candidate(GuardedStore& store, std::string_view decision,
                                       const kernel::CandidateId& candidate) {
  command::SetReviewStateEach confirming{candidate, {}};
  {
    // The guard must end with this block, because both calls below lock the store themselves and
    // the lock is not re-entrant. The values are picked under this hold and committed under a
    // later one, so another edit can land in between.
    auto workspace = TRY(store.lock());
    const store::Candidate whole =
        TRY(store::Candidates(*workspace).get_candidate(candidate.view()));
    for (const auto& [key, value] : whole.attributes)
      if (value.review_state == ReviewState::Unreviewed && !value.user_override)
        confirming.states.emplace_back(key, ReviewState::Confirmed);
  }
  if (confirming.states.empty()) return decision_view(store, decision);
  return changed(store, decision, std::move(confirming));
}

}  // namespace parimonde::desktop::decisions
