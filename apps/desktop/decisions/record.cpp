#include "apps/desktop/decisions/record.hpp"

#include "apps/desktop/decisions/evidence.hpp"
#include "command/execute.hpp"
#include "store/answers.hpp"
#include "store/changes.hpp"
#include "store/ids.hpp"
#include "store/provenance.hpp"
#include "support/clock.hpp"

namespace parimonde::desktop::decisions {

namespace {

// The most holds of the store's lock that read the decision's graph for the answer's
// expectation: at the last one the commit grows it under the lock, so that writes landing
// every time cannot put the answer off for ever.
constexpr int kGraphReads = 3;

// The decision's graph as the store stands at `mark`, to be taken after the lock; none when
// it cannot be read, and the commit then reads it itself.
struct GraphRead {
  std::optional<store::PendingGraph> graph;
  std::optional<store::Mark> mark;
};

GraphRead read_graph(store::Store& store, std::string_view decision) {
  GraphRead read;
  auto mark = store::Changes(store).mark();
  auto graph = store::Answers(store).pending_graph(decision);
  if (mark && graph) {
    read.mark = *mark;
    read.graph.emplace(std::move(*graph));
  }
  return read;
}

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
  GraphRead read;
  {
    auto workspace = TRY(store.lock());
    event = kernel::EventId(TRY(store::new_event_id()));
    read = read_graph(*workspace, choice.decision);
  }
  // The expectation's graph grows with the lock let go; the answer is committed with it at
  // the next hold when nothing was written meanwhile, else it is read again. Freed after the
  // lock: a graph of many candidates takes long to free.
  std::shared_ptr<const kernel::PreferenceGraph> graph;
  for (int reads = 1;; ++reads) {
    graph.reset();
    if (read.graph) {
      if (auto taken = std::move(*read.graph).take()) graph = std::move(*taken);
      read.graph.reset();
    }
    auto workspace = TRY(store.lock());
    const auto now_mark = store::Changes(*workspace).mark();
    const bool current = graph && now_mark && read.mark == *now_mark;
    // A graph that could not be read or grown is left to the commit, which fails alike.
    if (current || !graph || reads == kGraphReads) {
      const std::int64_t now = clock ? clock() : support::now_ms();
      TRY(command::commit_with(
          *workspace, choice.decision, preference(event, choice),
          [&](store::Store& s) { return keep_provenance(s, event, choice, now); },
          current ? graph.get() : nullptr));
      break;
    }
    read = read_graph(*workspace, choice.decision);
  }
  return decision_view(store, choice.decision);
}

}  // namespace parimonde::desktop::decisions
