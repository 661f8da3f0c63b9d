// How cross-check answers compared with the graph's expectation, and how the side placement
// of the A/B screen fell out.
#include "store/summaries.hpp"

#include "kernel/event.hpp"
#include "store/model/judgement_provenance.hpp"
#include "store/query.hpp"
#include "store/store.hpp"

namespace parimonde::store {

Result<CrossCheckSummary> Store::crosscheck_summary(std::string_view decision) {
  auto stmt = query::bound(
      conn_,
      "SELECT e.left_candidate_id, e.right_candidate_id, e.outcome_json, "
      "e.inferred_expectation FROM preference_events e "
      "LEFT JOIN retired_events r ON r.event_id = e.id "
      "WHERE e.decision_id = ?1 AND e.inferred_expectation IS NOT NULL AND r.event_id IS NULL "
      "ORDER BY e.created_at, e.id",
      decision);
  if (!stmt) return std::unexpected(std::move(stmt.error()));
  CrossCheckSummary summary;
  for (;;) {
    auto row = stmt->step();
    if (!row) return std::unexpected(std::move(row.error()));
    if (!*row) return summary;
    auto left = stmt->text(0);
    if (!left) return std::unexpected(std::move(left.error()));
    auto right = stmt->text(1);
    if (!right) return std::unexpected(std::move(right.error()));
    auto answer_text = stmt->text(2);
    if (!answer_text) return std::unexpected(std::move(answer_text.error()));
    auto expected_text = stmt->text(3);
    if (!expected_text) return std::unexpected(std::move(expected_text.error()));
    auto answer = kernel::Outcome::parse(*answer_text);
    if (!answer) return std::unexpected(StoreError(answer.error()));
    auto expected = kernel::Outcome::parse(*expected_text);
    if (!expected) return std::unexpected(StoreError(expected.error()));

    if (answer->is_skip()) {
      ++summary.skipped;
      continue;
    }
    if (*answer == *expected) {
      ++summary.matched;
      continue;
    }
    const bool reversed = answer->is_preferred();
    ++(reversed ? summary.reversed : summary.equal);
    summary.disagreements.push_back(
        {kernel::CandidateId(std::move(*left)), kernel::CandidateId(std::move(*right)), reversed});
  }
}

Result<Counterbalancing> Store::counterbalancing_summary(std::string_view decision) {
  auto stmt = query::bound(conn_,
                           "SELECT e.outcome_json, p.payload_json FROM judgement_provenance p "
                           "JOIN preference_events e ON e.id = p.event_id "
                           "LEFT JOIN retired_events r ON r.event_id = e.id "
                           "WHERE e.decision_id = ?1 AND r.event_id IS NULL ORDER BY e.seq",
                           decision);
  if (!stmt) return std::unexpected(std::move(stmt.error()));
  Counterbalancing counts;
  for (;;) {
    auto row = stmt->step();
    if (!row) return std::unexpected(std::move(row.error()));
    if (!*row) return counts;
    auto answer_text = stmt->text(0);
    if (!answer_text) return std::unexpected(std::move(answer_text.error()));
    auto payload = stmt->text(1);
    if (!payload) return std::unexpected(std::move(payload.error()));
    // Unreadable provenance or outcomes are passed over: this is a tally, not a check.
    auto provenance = model::parse_judgement_provenance(*payload);
    if (!provenance || !provenance->position_a) continue;
    ++counts.counterbalanced;
    auto answer = kernel::Outcome::parse(*answer_text);
    if (!answer || !answer->is_preferred()) continue;
    ++counts.decided;
    if (answer->candidate() == *provenance->position_a) ++counts.position_a_wins;
  }
}

}  // namespace parimonde::store
