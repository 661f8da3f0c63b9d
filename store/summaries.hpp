// The two summaries the decision view carries, read straight from the preference history;
// both count current answers only (an event with a retirement row, for any reason, is
// left out).
//
// Cross-checks: each answer stored with the outcome the graph had inferred beforehand is
// set against that expectation, in order of created_at, then id. A skip is skipped; a tie
// matches a tie and is `equal` against anything else; a preference matches only the same
// preference and is `reversed` against anything else (the other side, a tie, a skip).
// Counterbalancing: of the answers whose judgement provenance names the candidate on side
// A (in recording order), how many preferred a candidate and how many preferred side A.
// Summaries reads both.
#pragma once

#include <cstdint>
#include <string_view>
#include <vector>

#include "kernel/event.hpp"
#include "kernel/ids.hpp"
#include "store/concern.hpp"
#include "store/error.hpp"

namespace parimonde::store {

struct CrossCheckDisagreement {
  kernel::CandidateId left;  // the event's own order
  kernel::CandidateId right;
  bool reversed = false;  // false: a tie answered where no tie was expected
  bool operator==(const CrossCheckDisagreement&) const = default;
};

struct CrossCheckSummary {
  std::uint64_t matched = 0;
  std::uint64_t reversed = 0;
  std::uint64_t equal = 0;
  std::uint64_t skipped = 0;
  std::vector<CrossCheckDisagreement> disagreements;  // the reversed and equal ones, in order
  bool operator==(const CrossCheckSummary&) const = default;
};

struct Counterbalancing {
  std::uint64_t counterbalanced = 0;  // answers whose provenance names side A's candidate
  std::uint64_t decided = 0;          // of those, answers preferring a candidate
  std::uint64_t position_a_wins = 0;  // of those, answers preferring side A's candidate
  bool operator==(const Counterbalancing&) const = default;
};

// One cross-check answer of the pair (in the event's order) set against its expectation
// and counted into `summary`.
void count_crosscheck(CrossCheckSummary& summary, const kernel::CandidateId& left,
                      const kernel::CandidateId& right, const kernel::Outcome& answer,
                      const kernel::Outcome& expected);
// One answer whose provenance names `side_a`, counted into `counts`; `answer` is null when
// its outcome does not read.
void count_side_a(Counterbalancing& counts, const kernel::CandidateId& side_a,
                  const kernel::BorrowedOutcome* answer);

class Summaries : public Concern {
 public:
  using Concern::Concern;

  // Current cross-check answers against their expectations; Corrupt, nothing partial, for
  // the first outcome or expectation that does not read.
  Result<CrossCheckSummary> crosscheck_summary(std::string_view decision);
  // Never fails on content: unreadable provenance and outcomes are passed over.
  Result<Counterbalancing> counterbalancing_summary(std::string_view decision);
};

}  // namespace parimonde::store
