/*
 * Finds the pair to cross-check by trial. A baseline graph and ranking are built from the usable
 * events, and the inferred strict pairs near what the goal asks for are collected. For each of
 * them the last event slot is overwritten with the contrary answer, the graph and ranking are
 * built anew, and the result is compared with the baseline. The smallest key wins. Each tested
 * pair costs a whole graph build, which is why `matters_to_goal` filters the pairs beforehand.
 */
#include "kernel/crosscheck.hpp"

#include <algorithm>
#include <set>
#include <tuple>
#include <unordered_set>

#include "support/fnv.hpp"

namespace parimonde::kernel::crosscheck {

namespace {

using Kind = RankingGoal::Kind;

// How much of a ranking is left open: unresolved and conflicted pairs, and one more for
// a cycle.
std::uint64_t openness(const Ranking& r) {
  return r.stats.unresolved_pairs + r.stats.conflicted_pairs +
         (r.status.kind == RankingStatus::Kind::CYCLIC ? 1 : 0);
}

// The goal's test on a candidate pair, before anything is built for it.
bool matters_to_goal(const PreferenceGraph& g, const RankingGoal& goal, Index i, Index j) {
  const std::uint64_t ai = g.above_count()[g.component()[i]];
  const std::uint64_t aj = g.above_count()[g.component()[j]];
  switch (goal.kind) {
    case Kind::PickOne:
      return ai == 0 || aj == 0;
    case Kind::Shortlist: {
      const auto near = [&](Index c) {
        const std::uint64_t a = g.above_count()[g.component()[c]];
        const std::uint64_t s = g.component_size()[g.component()[c]];
        // The component's candidates come after `a` others, so it must begin by k + 1 and reach at
        // least k - 1. With k = 3 and one candidate, `a` from 1 to 3 passes, 0 and 4 do not.
        // Adding 1 on the left avoids taking 1 from a k of 0.
        return a <= goal.k && a + s + 1 >= goal.k;
      };
      return near(i) || near(j);
    }
    case Kind::RankAll:
      // The counts are unsigned, so the smaller is taken from the larger. Counts of 1 and 3 pass,
      // 1 and 4 do not.
      return (ai > aj ? ai - aj : aj - ai) <= 2;
    case Kind::Explore:
      return false;
  }
  return false;
}

// Ordered so that the better pair is the smaller key.
using Key = std::tuple<int, std::uint64_t, std::uint64_t, std::uint64_t, Index, Index>;

}  // namespace

Consequence goal_consequence(const Ranking& ranking, const RankingGoal& goal) {
  Consequence c;
  c.goal = goal.kind;
  switch (goal.kind) {
    case Kind::PickOne:
      // A first row of another kind leaves `best` unset, which means there is no settled best.
      if (!ranking.rows.empty() && (ranking.rows.front().kind == RowKind::RESOLVED ||
                                    ranking.rows.front().kind == RowKind::TIED))
        c.best = ranking.rows.front().members;
      break;
    case Kind::Shortlist:
      for (const RankRow& row : ranking.rows) {
        // Only a row that ends by k is sure in full: with k = 3 and rows 1-2 and 3-4, just the
        // first row's members count.
        if (row.to <= goal.k) c.sure.insert(c.sure.end(), row.members.begin(), row.members.end());
      }
      std::sort(c.sure.begin(), c.sure.end());
      break;
    case Kind::RankAll:
      for (const RankRow& row : ranking.rows) c.bands.push_back({row.from, row.to, row.members});
      break;
    case Kind::Explore:
      break;
  }
  return c;
}

std::uint64_t context_span(const PreferenceGraph& graph, Index i, Index j) {
  auto chain = graph.explain(graph.candidates()[i], graph.candidates()[j]);
  // The outer test catches a failed lookup, the inner one a pair without a chain.
  if (!chain || !*chain) return 0;
  std::set<ContextId> contexts;
  for (const WitnessStep& step : **chain) {
    if (step.context) contexts.insert(*step.context);
  }
  // Steps without a context count only when no step has one: contexts c, none, c give 1, while
  // three steps without any give 3.
  return contexts.empty() ? (*chain)->size() : contexts.size();
}

std::optional<CrossCheck> next_crosscheck(std::span<const CandidateId> candidates,
                                          std::span<const PreferenceEvent> events,
                                          const Retired& retired, const RankingGoal& goal) {
  if (goal.kind == Kind::Explore) return std::nullopt;

  const std::unordered_set<CandidateId> known(candidates.begin(), candidates.end());
  std::vector<PreferenceEvent> kept;
  for (const PreferenceEvent& e : events) {
    if (known.contains(e.left) && known.contains(e.right)) kept.push_back(e);
  }

  auto built = PreferenceGraph::build_inner(candidates, kept, retired);
  if (!built) return std::nullopt;
  const PreferenceGraph& g = *built;
  const Ranking r = rank(g, goal);
  const Consequence before = goal_consequence(r, goal);

  std::vector<IndexPair> pairs;
  for (Index i = 0; i < g.size(); ++i) {
    for (Index j = i + 1; j < g.size(); ++j) {
      const Relation rel = g.relation_by_index(i, j);
      // Pairs that are not inferred are passed over, as are unordered and tied ones.
      if ((rel.code == Relation::GREATER || rel.code == Relation::LESS) && rel.is_inferred() &&
          matters_to_goal(g, goal, i, j))
        pairs.emplace_back(i, j);
    }
  }
  if (pairs.empty()) return std::nullopt;

  std::optional<Key> best;
  // One slot past the real events holds the made-up judgement of the pair under test.
  kept.push_back(PreferenceEvent{EventId("crosscheck-hypothesis"), CandidateId(), CandidateId(),
                                 Outcome::skip(), Source::USER, std::nullopt, false, std::nullopt});
  // The reference stays valid through the loop because `kept` does not grow again.
  PreferenceEvent& hypothesis = kept.back();
  for (const auto& [i, j] : pairs) {
    const Relation rel = g.relation_by_index(i, j);
    if (rel.code != Relation::GREATER && rel.code != Relation::LESS) continue;
    hypothesis.left = g.candidates()[i];
    hypothesis.right = g.candidates()[j];
    // The contrary of what the graph infers: prefer the one it places below.
    hypothesis.outcome = Outcome::preferred(g.candidates()[rel.code == Relation::GREATER ? j : i]);

    auto contrary = PreferenceGraph::build_inner(candidates, kept, retired);
    // A contrary answer whose graph cannot be built drops only this pair, not the search.
    if (!contrary) continue;
    const Ranking r2 = rank(*contrary, goal);

    int level = 0;
    if (goal.kind == Kind::PickOne) {
      // Without a settled best there is no best to lose.
      const Consequence after = goal_consequence(r2, goal);
      // With no settled best before, a pair can still reach level 1 through a changed status.
      if (before.best && after.best != before.best) level = 2;
    } else if (goal_consequence(r2, goal) != before) {
      level = 2;
    }
    if (level == 0) {
      if (r2.status == r.status) continue;  // nothing the goal depends on would change
      level = 1;
    }
    const std::uint64_t open_before = openness(r);
    const std::uint64_t open_after = openness(r2);
    // An unsigned difference would wrap when the contrary ranking is less open, so that case
    // counts as 0.
    const std::uint64_t disturbance = open_after > open_before ? open_after - open_before : 0;
    // The smallest key wins, so larger-is-better parts are turned round: -2 sorts before -1, and
    // ~5 before ~3. A level 2 pair therefore beats any level 1 pair, whatever their disturbance.
    // The indices come last and differ between pairs, so no two keys are equal.
    const Key key{-level,
                  ~disturbance,
                  ~context_span(g, i, j),
                  support::pair_hash(g.candidates()[i].view(), g.candidates()[j].view()),
                  i,
                  j};
    if (!best || key < *best) best = key;
  }
  if (!best) return std::nullopt;
  // Fields 4 and 5 of the key are i and j, with i < j from the way the pairs were collected.
  return CrossCheck{g.candidates()[std::get<4>(*best)], g.candidates()[std::get<5>(*best)]};
}

}  // namespace parimonde::kernel::crosscheck
