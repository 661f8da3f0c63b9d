// Cross-checks: inferred relations worth putting to the user although the graph believes
// it knows the answer.
//
// `next_crosscheck` tests every strict inferred relation that matters to the goal by
// adding one made-up judgement contrary to it and ranking again; the pair whose contrary
// answer would change most of what the goal depends on wins, ties broken by how much it
// would unsettle the ranking, how many contexts the inference crosses, and the pair hash
// of the two ids. Everything is rebuilt from the inputs at every call and nothing is
// kept; the inputs are only read, and the made-up judgement never leaves the call.
#pragma once

#include <cstdint>
#include <optional>
#include <span>
#include <vector>

#include "kernel/event.hpp"
#include "kernel/graph.hpp"
#include "kernel/ids.hpp"
#include "kernel/pairs.hpp"
#include "kernel/ranking.hpp"
#include "kernel/retired.hpp"

namespace parimonde::kernel::crosscheck {

// One band of a ranking without its kind.
struct Band {
  std::uint64_t from = 0;
  std::uint64_t to = 0;
  std::vector<CandidateId> members;

  friend bool operator==(const Band&, const Band&) = default;
};

// What of a ranking its goal depends on. Only the member of the ranking's goal is filled:
// PickOne the settled best (the first row's members when that row is RESOLVED or TIED),
// Shortlist the ids sure to be among the first k (ascending, so equal sets compare
// equal), RankAll every row's band in row order. Explore has none.
struct Consequence {
  RankingGoal::Kind goal = RankingGoal::Kind::Explore;
  std::optional<std::vector<CandidateId>> best;
  std::vector<CandidateId> sure;
  std::vector<Band> bands;

  friend bool operator==(const Consequence&, const Consequence&) = default;
};

// `goal` is the goal the ranking was made for.
Consequence goal_consequence(const Ranking& ranking, const RankingGoal& goal);

// The number of distinct contexts on the witness chain of candidates i and j, or, when no
// step has a context, its number of steps; 0 when there is no chain. Both must be
// candidate indices of `graph`.
std::uint64_t context_span(const PreferenceGraph& graph, Index i, Index j);

// A pair to check, `left` the id that sorts first.
struct CrossCheck {
  CandidateId left;
  CandidateId right;

  friend bool operator==(const CrossCheck&, const CrossCheck&) = default;
};

// The inferred relation whose contrary answer would matter most for `goal`, or none (for
// explore, when no such pair exists, or when the graph of the given events cannot be
// built). Events naming a candidate outside `candidates` are left out first. Never fails.
std::optional<CrossCheck> next_crosscheck(std::span<const CandidateId> candidates,
                                          std::span<const PreferenceEvent> events,
                                          const Retired& retired, const RankingGoal& goal);

}  // namespace parimonde::kernel::crosscheck
