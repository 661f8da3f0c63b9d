// How cross-check answers compared with the graph's expectation, and how the side placement
// of the A/B screen fell out.
#include "store/summaries.hpp"

#include "kernel/event.hpp"
#include "store/query.hpp"
#include "store/side_a.hpp"

namespace parimonde::store {

// Both summaries walk one decision's events, leaving out those with a retired_events row, and hand
// each row to a counting function that touches no database. A cross-check answer lands in exactly
// one of skipped, matched, reversed or equal, and only the last two also record a disagreement.
// Skip is tested first, so a skipped answer never counts as matched, even if the expectation
// equals it.
void count_crosscheck(CrossCheckSummary& summary, const kernel::CandidateId& left,
                      const kernel::CandidateId& right, const kernel::Outcome& answer,
                      const kernel::Outcome& expected) {
  if (answer.is_skip()) {
    ++summary.skipped;
    return;
  }
  if (answer == expected) {
    ++summary.matched;
    return;
  }
  const bool reversed = answer.is_preferred();
  ++(reversed ? summary.reversed : summary.equal);
  summary.disagreements.push_back({left, right, reversed});
}

// The counters nest: position_a_wins <= decided <= counterbalanced. A null answer still raises the
// first. For example, one null answer, one preferring side A and one preferring the other side
// give 3 counterbalanced, 2 decided, 1 win.
void count_side_a(Counterbalancing& counts, const kernel::CandidateId& side_a,
                  const kernel::BorrowedOutcome* answer) {
  ++counts.counterbalanced;
  if (!answer || !answer->is_preferred()) return;
  ++counts.decided;
  if (answer->candidate() == side_a.view()) ++counts.position_a_wins;
}

Result<CrossCheckSummary> Summaries::crosscheck_summary(std::string_view decision) {
  // The order decides how disagreements are listed; the id settles equal timestamps.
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
    // These views last only until the next step, so the row is parsed and counted within this
    // pass.
    const std::string_view left = TRY(stmt.text_view(0));
    const std::string_view right = TRY(stmt.text_view(1));
    const std::string_view answer_text = TRY(stmt.text_view(2));
    const std::string_view expected_text = TRY(stmt.text_view(3));
    // Unlike the tally below, an outcome that does not parse fails the whole summary.
    const kernel::Outcome answer = TRY(kernel::Outcome::parse(answer_text));
    const kernel::Outcome expected = TRY(kernel::Outcome::parse(expected_text));
    count_crosscheck(summary, kernel::CandidateId(left), kernel::CandidateId(right), answer,
                     expected);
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
  SideAReader sides;
  while (TRY(stmt.step())) {
    const std::string_view answer_text = TRY(stmt.text_view(0));
    // Unreadable provenance or outcomes are passed over: this is a tally, not a check.
    const kernel::CandidateId* side_a = sides.side_a_of(TRY(stmt.text_view(1)));
    if (!side_a) continue;
    std::optional<kernel::Outcome> decoded;
    const auto answer = kernel::Outcome::parse_borrowed(answer_text, decoded);
    // An unreadable outcome goes in as null and still counts as counterbalanced, whereas a row
    // without a side A was skipped entirely.
    count_side_a(counts, *side_a, answer ? &*answer : nullptr);
  }
  return counts;
}

}  // namespace parimonde::store
