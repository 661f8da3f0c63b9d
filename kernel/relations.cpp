// Relation queries by id, witness chains and standings over a built graph.
#include <algorithm>
#include <deque>

#include "kernel/graph.hpp"
#include "kernel/relations.hpp"

namespace parimonde::kernel {

namespace {

// One recorded relation seen from one of its candidates.
struct Neighbour {
  Index to = 0;
  // Points into the graph's own `relations_`, so it holds only while that list is unchanged; here
  // it never outlives one `shortest_chain` call.
  const StandingRelation* relation = nullptr;
};

// Turns both ids into indices before any array is touched. `a` is checked first, so when both are
// unknown the error names `a`.
Result<std::pair<Index, Index>> lookup(const PreferenceGraph& g, const CandidateId& a,
                                       const CandidateId& b) {
  const auto i = g.index_of(a);
  if (!i) return std::unexpected(KernelError::unknown_candidate(a));
  const auto j = g.index_of(b);
  if (!j) return std::unexpected(KernelError::unknown_candidate(b));
  return std::pair{*i, *j};
}

}  // namespace

Result<Relation> PreferenceGraph::relation(const CandidateId& a, const CandidateId& b) const {
  auto ij = lookup(*this, a, b);
  if (!ij) return std::unexpected(std::move(ij.error()));
  return relation_by_index(ij->first, ij->second);
}

Result<std::optional<WitnessChain>> PreferenceGraph::explain(const CandidateId& a,
                                                             const CandidateId& b) const {
  auto ij = lookup(*this, a, b);
  if (!ij) return std::unexpected(std::move(ij.error()));
  const auto [i, j] = *ij;
  // Without this return, a search from a candidate to itself would yield an empty chain, written
  // as `[]`, instead of no chain, written as null.
  if (i == j) return std::optional<WitnessChain>();
  switch (relation_by_index(i, j).code) {
    case Relation::GREATER:
    case Relation::EQUIVALENT:
      return shortest_chain(i, j);
    // Preference steps can be walked only from the preferred candidate down, so the search starts
    // at `b` and the chain runs from `b` to `a`.
    case Relation::LESS:
      return shortest_chain(j, i);
    case Relation::UNKNOWN:
    case Relation::CONFLICTED:
      break;
  }
  return std::optional<WitnessChain>();
}

// Breadth-first search over the recorded relations, so the chain found has the fewest steps. The
// adjacency lists are rebuilt on each call, at a cost that grows with the whole graph, not with
// the chain.
std::optional<WitnessChain> PreferenceGraph::shortest_chain(Index from, Index to) const {
  const std::size_t n = candidates_.size();
  std::vector<std::vector<Neighbour>> next(n);
  for (const StandingRelation& r : relations_) {
    next[r.first].push_back({r.second, &r});
    // A tie can be crossed from either side, so it is listed under both candidates; a preference
    // is listed under the higher one only.
    if (r.is_tie()) next[r.second].push_back({r.first, &r});
  }
  // Of several relations between the same two candidates, the smallest event id leads.
  for (auto& list : next) {
    // The search keeps the first entry that reaches a candidate, so this order decides which event
    // is cited. With events "e5" and "e3" both putting 0 above 2, "e3" sorts first and becomes the
    // parent of 2, and "e5" is skipped as already visited.
    std::stable_sort(list.begin(), list.end(), [&](const Neighbour& x, const Neighbour& y) {
      if (x.to != y.to) return x.to < y.to;
      return relations_.event_id(*x.relation) < relations_.event_id(*y.relation);
    });
  }

  std::vector<bool> visited(n, false);
  std::vector<std::optional<std::pair<Index, const StandingRelation*>>> parent(n);
  std::deque<Index> queue;
  visited[from] = true;
  queue.push_back(from);
  while (!queue.empty()) {
    const Index v = queue.front();
    queue.pop_front();
    if (v == to) break;
    for (const Neighbour& e : next[v]) {
      if (visited[e.to]) continue;
      // Marked when queued, not when taken out, so a candidate enters the queue once and a later
      // path cannot overwrite its parent.
      visited[e.to] = true;
      parent[e.to] = std::pair{v, e.relation};
      queue.push_back(e.to);
    }
  }
  if (!visited[to]) return std::nullopt;

  WitnessChain chain;
  // Walks back from `to` through the parents, which gives the steps last first, hence the reverse
  // below. Every visited candidate except `from` has a parent, so the dereference holds.
  for (Index c = to; c != from;) {
    const auto& [v, r] = *parent[c];
    std::optional<ContextId> context;
    if (auto text = relations_.context(*r)) context.emplace(*text);
    chain.push_back(WitnessStep{candidates_[v], candidates_[c], EventId(relations_.event_id(*r)),
                                std::move(context), r->is_tie()});
    c = v;
  }
  std::reverse(chain.begin(), chain.end());
  return chain;
}

std::vector<CandidateStanding> PreferenceGraph::standings() const {
  std::vector<char> in_conflict(candidates_.size(), 0);
  for (const Conflict& c : conflicts_)
    for (const CandidateId& m : c.members) in_conflict[*index_of(m)] = 1;

  // Only candidates of other components can be unknown to one, and those of other
  // components are unknown exactly when neither component stands above the other.
  const std::size_t n = candidates_.size();
  // Filled in index order: a standing carries no id, so its position is what ties it to its
  // candidate.
  std::vector<CandidateStanding> out;
  out.reserve(n);
  for (Index i = 0; i < n; ++i) {
    const Index c = component_[i];
    // The three counts cover disjoint candidates, so the subtraction cannot wrap. With n = 10, a
    // component of 3, 2 above and 4 below, 1 is unresolved.
    const std::uint64_t unresolved = n - component_size_[c] - above_count_[c] - below_count_[c];
    out.push_back(CandidateStanding{direct_comparisons_[i], unresolved, in_conflict[i] != 0});
  }
  return out;
}

void write(support::json::Writer& w, const WitnessStep& step) {
  w.begin_object();
  w.key("from");
  step.from.write(w);
  w.key("to");
  step.to.write(w);
  w.key("event");
  step.event.write(w);
  w.key("context").optional(step.context);
  w.key("equivalent").boolean(step.equivalent);
  w.end_object();
}

void write_witness(support::json::Writer& w, const std::optional<WitnessChain>& chain) {
  if (!chain) {
    w.null();
    return;
  }
  w.begin_array();
  for (const WitnessStep& step : *chain) write(w, step);
  w.end_array();
}

void write(support::json::Writer& w, const Standing& standing) {
  w.begin_object();
  w.key("candidate");
  standing.candidate.write(w);
  w.key("direct_comparisons").number(standing.direct_comparisons);
  w.key("unresolved").number(standing.unresolved);
  w.key("in_conflict").boolean(standing.in_conflict);
  w.end_object();
}

void write_standings(support::json::Writer& w, std::span<const Standing> standings) {
  w.begin_array();
  for (const Standing& s : standings) write(w, s);
  w.end_array();
}

void write_relation_members(support::json::Writer& w, const Relation& relation,
                            const std::optional<WitnessChain>& chain) {
  w.key("relation").string(token(relation.code));
  if (relation.has_kind()) w.key("kind").string(token(relation.kind));
  // `write_witness` writes exactly one value, null included, so this key is never left without
  // one.
  w.key("witness");
  write_witness(w, chain);
}

}  // namespace parimonde::kernel
