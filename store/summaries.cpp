// How cross-check answers compared with the graph's expectation, and how the side placement
// of the A/B screen fell out.
#include "store/summaries.hpp"

#include "kernel/event.hpp"
#include "store/query.hpp"
#include "store/side_a.hpp"

namespace parimonde::store {

Result<CrossCheckSummary> Summaries::crosscheck_summary(std::string_view decision) {
  auto stmt = TRY(query::bound(
      conn_,
      "SELECT e.left_candidate_id, e.right_candidate_id, e.outcome_json, "
      "e.inferred_expectation FROM preference_events e "
      "LEFT JOIN retired_events r ON r.event_id = e.id "
      "WHERE e.decision_id = ?1 AND e.inferred_expectation IS NOT NULL AND r.event_id IS NULL "
      "ORDER BY e.created_at, e.id",
      decision));
  CrossCheckSummary summary;
  while (TRY(stmt.step())) {
    std::string left = TRY(stmt.text(0));
    std::string right = TRY(stmt.text(1));
    const std::string answer_text = TRY(stmt.text(2));
    const std::string expected_text = TRY(stmt.text(3));
    const kernel::Outcome answer = TRY(kernel::Outcome::parse(answer_text));
    const kernel::Outcome expected = TRY(kernel::Outcome::parse(expected_text));

    if (answer.is_skip()) {
      ++summary.skipped;
      continue;
    }
    if (answer == expected) {
      ++summary.matched;
      continue;
    }
    const bool reversed = answer.is_preferred();
    ++(reversed ? summary.reversed : summary.equal);
    summary.disagreements.push_back(
        {kernel::CandidateId(std::move(left)), kernel::CandidateId(std::move(right)), reversed});
  }
  return summary;
}

Result<Counterbalancing> Summaries::counterbalancing_summary(std::string_view decision) {
  auto stmt = TRY(query::bound(conn_,
                               "SELECT e.outcome_json, p.payload_json FROM judgement_provenance p "
                               "JOIN preference_events e ON e.id = p.event_id "
                               "LEFT JOIN retired_events r ON r.event_id = e.id "
                               "WHERE e.decision_id = ?1 AND r.event_id IS NULL ORDER BY e.seq",
                               decision));
  Counterbalancing counts;
  while (TRY(stmt.step())) {
    const std::string answer_text = TRY(stmt.text(0));
    // Unreadable provenance or outcomes are passed over: this is a tally, not a check.
    const std::optional<kernel::CandidateId> side_a = side_a_of(TRY(stmt.text(1)));
    if (!side_a) continue;
    ++counts.counterbalanced;
    auto answer = kernel::Outcome::parse(answer_text);
    if (!answer || !answer->is_preferred()) continue;
    ++counts.decided;
    if (answer->candidate() == *side_a) ++counts.position_a_wins;
  }
  return counts;
}

}  // namespace parimonde::store
