#include "store/answers.hpp"

#include <algorithm>
#include <cstdint>
#include <optional>
#include <string>
#include <tuple>
#include <utility>
#include <vector>

#include "kernel/id_table.hpp"
#include "store/candidates.hpp"
#include "store/event_arena.hpp"
#include "store/event_rows.hpp"
#include "store/model/verdicts.hpp"
#include "store/query.hpp"
#include "store/side_a.hpp"

namespace parimonde::store {

namespace {

// A live answer given on an inferred pair, until the walk is over and they can be taken
// in order of creation.
struct CrossCheck {
  std::int64_t created_at = 0;
  std::string id;
  kernel::CandidateId left;
  kernel::CandidateId right;
  kernel::Outcome answer = kernel::Outcome::skip();
  std::string expectation;
};

Result<CrossCheckSummary> crosscheck_summary(std::vector<CrossCheck>& checks) {
  std::sort(checks.begin(), checks.end(), [](const CrossCheck& a, const CrossCheck& b) {
    return std::tie(a.created_at, a.id) < std::tie(b.created_at, b.id);
  });
  CrossCheckSummary summary;
  for (const CrossCheck& c : checks) {
    const kernel::Outcome expected = TRY(kernel::Outcome::parse(c.expectation));
    count_crosscheck(summary, c.left, c.right, c.answer, expected);
  }
  return summary;
}

}  // namespace

Result<AnswerReading> Answers::read(std::string_view decision) {
  const auto candidates = TRY(Candidates(conn_).active_candidate_ids(decision));
  const kernel::IdTable active(candidates);

  auto stmt = TRY(query::bound(
      conn_,
      "SELECT e.id, e.left_candidate_id, e.right_candidate_id, e.outcome_json, e.source, "
      "e.context_snapshot_id, e.blind, e.judged_by, e.created_at, e.inferred_expectation, "
      "r.decision_id, r.reason, p.payload_json FROM preference_events e "
      "LEFT JOIN retired_events r ON r.event_id = e.id "
      "LEFT JOIN judgement_provenance p ON p.event_id = e.id "
      "WHERE e.decision_id = ?1 ORDER BY e.seq",
      decision));
  // The kept events borrow their texts from one arena: no allocation per text.
  EventArena arena;
  std::vector<kernel::BorrowedEvent> kept;
  kernel::Retired retired;
  std::vector<CrossCheck> checks;
  Counterbalancing counterbalancing;
  event_rows::EventRows rows(stmt);
  SideAReader sides;
  while (TRY(rows.next())) {
    const std::int64_t created_at = TRY(stmt.int64(8));
    const std::optional<std::string_view> expectation = TRY(stmt.optional_text_view(9));
    const std::optional<std::string_view> retired_in = TRY(stmt.optional_text_view(10));
    const std::optional<std::string_view> payload = TRY(stmt.optional_text_view(12));
    const std::optional<kernel::BorrowedEvent> event = rows.borrowed();
    if (!event) continue;  // the walk fails at its end

    // The graph's filter holds the decision's own retirement rows; both tallies leave out
    // an event with any retirement row.
    if (retired_in == decision) {
      // A reason that does not read still withdraws the event; it only cannot be undone.
      const std::string_view reason = TRY(stmt.text_view(11));
      if (model::from_token<model::RetirementReason>(reason) == model::RetirementReason::Undone)
        retired.undone.insert(kernel::EventId(event->id));
      retired.retired.insert(kernel::EventId(event->id));
    }
    if (!retired_in) {
      if (expectation)
        checks.push_back({created_at, std::string(event->id), kernel::CandidateId(event->left),
                          kernel::CandidateId(event->right), event->outcome.owned(),
                          std::string(*expectation)});
      // Unreadable provenance is passed over: this is a tally, not a check.
      if (payload)
        if (const kernel::CandidateId* side_a = sides.side_a_of(*payload))
          count_side_a(counterbalancing, *side_a, &event->outcome);
    }
    // Events naming an archived or removed candidate are left out silently.
    if (active.find(event->left) && active.find(event->right)) kept.push_back(arena.keep(*event));
  }
  TRY(rows.finish());
  kernel::PreferenceGraph graph =
      TRY(kernel::PreferenceGraph::build_inner_borrowed(candidates, kept, retired));
  return AnswerReading{std::move(graph), crosscheck_summary(checks), counterbalancing};
}

}  // namespace parimonde::store
