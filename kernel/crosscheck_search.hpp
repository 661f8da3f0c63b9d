// The cross-check search over a graph already built, without building another.
//
// `next_crosscheck(candidates, events, retired, goal)` (kernel/crosscheck.hpp) builds
// and ranks one graph per tested pair. Every one of those graphs is the baseline plus a
// single preference from the lower component to the upper, so this search works out what
// that preference does instead: the components from the winner down to the loser merge,
// and only components of the rows between them can gain anything above or below. From
// those it reads the goal's consequence, the disruption (the change in unresolved and
// conflicted pairs plus the cycle), and the witness chain only for pairs still level on
// everything before it. The answer is always the one the plain search gives for the
// inputs `baseline` was built from.
//
// A due cross-check is asked on every rebuild until it is answered, mostly of an
// unchanged graph, so `next_crosscheck` keeps the last answer beside an exact key: the
// goal, the candidates and every field of every standing relation, which is all the
// graph is made of. An answer is reused only when the whole key is equal, so it is never
// stale. Any thread; the search itself runs outside the lock, and on a large decision shares
// its work with a few threads it starts and joins before it answers.
#pragma once

#include <optional>

#include "kernel/crosscheck.hpp"
#include "kernel/graph.hpp"
#include "kernel/ranking.hpp"

namespace parimonde::kernel::crosscheck {

// The pair the plain search chooses for `goal` over the candidates, events and
// retirements `baseline` was built from. Never fails; none for explore or when no pair
// qualifies.
std::optional<CrossCheck> next_crosscheck(const PreferenceGraph& baseline, const RankingGoal& goal);

// The same answer, always searched afresh; the kept answer is neither read nor changed.
std::optional<CrossCheck> search_crosscheck(const PreferenceGraph& baseline,
                                            const RankingGoal& goal);

// search_crosscheck with a winner's disruptions read from bit planes once `weighed` of its
// pairs have been weighed (a few dozen by default), the pairs left once about `ordered`
// have been weighed from the highest bounds down (a few hundred by default) weighed winner by
// winner, and the work shared among at most `threads` threads whatever the decision's size
// (0: as many as its size calls for, only the caller on a small one), so that tests can take
// every way on small decisions. The same answer whatever `weighed` (at least 1), `ordered`
// and `threads` are.
std::optional<CrossCheck> search_crosscheck_with(const PreferenceGraph& baseline,
                                                 const RankingGoal& goal, std::uint32_t weighed,
                                                 std::size_t ordered, std::size_t threads = 1);

}  // namespace parimonde::kernel::crosscheck
