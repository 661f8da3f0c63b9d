/*
 * Records a skipped pair, withdraws an answer or notes blind mode, each as a command on the
 * decision's log. The skip commits under its own lock and then builds the view, while the other
 * two hand their command to shared helpers.
 */
#include "apps/desktop/decisions/skip.hpp"

#include "apps/desktop/decisions/changed.hpp"
#include "apps/desktop/decisions/dispatch.hpp"
#include "command/execute.hpp"
#include "store/ids.hpp"
#include "store/provenance.hpp"

namespace parimonde::desktop::decisions {

Result<DecisionView> skip_comparison(GuardedStore& store, std::string_view decision,
                                     std::string_view left, std::string_view right) {
  kernel::EventId event;
  {
    // This lock serves only the new id. It ends with the block, so the commit below locks afresh.
    auto workspace = TRY(store.lock());
    event = kernel::EventId(TRY(store::new_event_id()));
  }
  {
    auto workspace = TRY(store.lock());
    command::RecordPreference skip;
    skip.event = event;
    skip.left = kernel::CandidateId(left);
    skip.right = kernel::CandidateId(right);
    skip.outcome = kernel::Outcome::skip();
    skip.source = kernel::Source::USER;
    skip.blind = false;
    // Clearing the pair's pending opens is passed into the commit, and its result is returned so a
    // failure reaches the commit.
    TRY(command::commit_with(*workspace, decision, std::move(skip), [&](store::Store& s) {
      return store::Provenance(s).clear_pending_opens(decision, left, right);
    }));
  }
  // Reached only once the commit succeeded and its lock ended, since decision_view is given the
  // guarded store.
  return decision_view(store, decision);
}

Result<DecisionView> retire_event(GuardedStore& store, std::string_view decision,
                                  std::string_view event) {
  return changed(
      store, decision,
      command::RetireEvent{kernel::EventId(event), store::RetirementReason::UserWithdrawn});
}

Result<void> note_blind(GuardedStore& store, std::string_view decision, bool on) {
  return dispatch(store, decision, command::NoteBlind{on});
}

}  // namespace parimonde::desktop::decisions
