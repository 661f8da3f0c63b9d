#include "apps/desktop/decisions/record.hpp"

#include "apps/desktop/decisions/evidence.hpp"
#include "command/execute.hpp"
#include "store/ids.hpp"
#include "store/provenance.hpp"
#include "support/clock.hpp"

namespace parimonde::desktop::decisions {

namespace {

command::RecordPreference preference(const kernel::EventId& event, const Choice& choice) {
  command::RecordPreference c;
  c.event = event;
  c.left = kernel::CandidateId(choice.left);
  c.right = kernel::CandidateId(choice.right);
  c.outcome = choice.winner ? kernel::Outcome::preferred(kernel::CandidateId(*choice.winner))
                            : kernel::Outcome::tie();
  c.source = choice.in_place ? kernel::Source::JUDGED_IN_PLACE : kernel::Source::USER;
  c.blind = choice.blind;
  return c;
}

// The answer's own step, inside the road's transaction after the log row.
store::Result<void> keep_provenance(store::Store& store, const kernel::EventId& event,
                                    const Choice& choice, std::int64_t now) {
  store::Provenance provenance(store);
  store::model::JudgementProvenance p;
  p.position_a =
      choice.position_a ? std::optional(kernel::CandidateId(*choice.position_a)) : std::nullopt;
  p.sides = choice.sides;
  p.in_place = TRY(provenance.take_pending_opens(choice.decision, choice.left, choice.right, now));
  p.evidence_snapshot = TRY(evidence_snapshot_for_pair(store, choice.left, choice.right));
  return provenance.record_judgement_provenance(event.view(), p);
}

}  // namespace

Result<DecisionView> record_choice(GuardedStore& store, const Choice& choice, const Clock& clock) {
  // The provenance keeps the side A candidate as sent: it has to be one of the pair.
  if (choice.position_a && *choice.position_a != choice.left && *choice.position_a != choice.right)
    return std::unexpected(store::StoreError::refused(
        "the candidate shown on side A has to be one of the two being compared"));
  kernel::EventId event;
  {
    auto workspace = TRY(store.lock());
    event = kernel::EventId(TRY(store::new_event_id()));
  }
  {
    auto workspace = TRY(store.lock());
    const std::int64_t now = clock ? clock() : support::now_ms();
    TRY(command::commit_with(
        *workspace, choice.decision, preference(event, choice),
        [&](store::Store& s) { return keep_provenance(s, event, choice, now); }));
  }
  return decision_view(store, choice.decision);
}

}  // namespace parimonde::desktop::decisions
