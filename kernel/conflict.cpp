/*
 * Finds, for each examined party, which of its own relations cannot hold together, and writes
 * relations and conflicts as JSON. Relations are first sorted into one list per party. Each list
 * is then read as a small graph of its own: ties are contracted into groups, preferences become
 * arcs between groups, and strongly connected components show the circles. Until the marked
 * relations are copied into the result, the lists only point at the caller's objects, which must
 * stay alive for the whole call.
 */
#include "kernel/conflict.hpp"

#include <algorithm>
#include <set>

#include "kernel/condensation.hpp"

namespace parimonde::kernel {

// Sorting and dropping repeats gives each slice one form, so {b, a, b} and {a, b} make equal
// parties. The sort must come first, since std::unique removes only neighbouring repeats.
Party Party::judge_of(std::string judge, std::vector<std::string> slice) {
  std::sort(slice.begin(), slice.end());
  slice.erase(std::unique(slice.begin(), slice.end()), slice.end());
  Party p;
  // A default Party is the owner, so without this a judge with an empty name and slice would equal
  // the owner.
  p.owner_ = false;
  p.judge_ = std::move(judge);
  p.slice_ = std::move(slice);
  return p;
}

Party Party::of(const PreferenceEvent& event) {
  if (!event.attribution) return owner();
  return judge_of(event.attribution->judge, event.attribution->slice);
}

// Looks at the same three fields as the defaulted ==, so two parties compare as equivalent exactly
// when they are equal; the maps keyed by party rely on that.
std::strong_ordering operator<=>(const Party& a, const Party& b) {
  if (a.owner_ != b.owner_)
    return a.owner_ ? std::strong_ordering::less : std::strong_ordering::greater;
  if (auto c = a.judge_ <=> b.judge_; c != 0) return c;
  return a.slice_ <=> b.slice_;
}

std::string_view token(ConflictKind k) {
  return k == ConflictKind::CYCLE ? "CYCLE" : "TIE_CONTRADICTION";
}

namespace {

// Marks the relations of one party's list that contradict each other: those on a circle
// between its own tie groups, and those inside a tie group that it also orders.
std::vector<bool> self_contradictions(std::span<const DirectRelation* const> list,
                                      const CandidateIndex& index) {
  // Local numbering, in order of first mention. An id missing from `index` breaks the
  // caller's promise; it is numbered by its text rather than thrown over.
  std::unordered_map<Index, Index> local;
  // The keys are views into the relations' own id texts, which outlive this map. Both maps draw
  // from `next`, so their numbers never collide.
  std::unordered_map<std::string_view, Index> unindexed;
  Index next = 0;
  std::vector<IndexPair> slots;  // local numbers of first and second candidate
  slots.reserve(list.size());
  auto number = [&](const CandidateId& id) {
    auto known = index.find(id);
    if (known != index.end()) {
      // The number is used up only when the id is new, which keeps the local numbers dense from 0
      // to n - 1.
      auto [it, fresh] = local.try_emplace(known->second, next);
      if (fresh) ++next;
      return it->second;
    }
    auto [it, fresh] = unindexed.try_emplace(id.view(), next);
    if (fresh) ++next;
    return it->second;
  };

  for (const DirectRelation* r : list) {
    // Two statements rather than two arguments of one call, whose evaluation order is unspecified:
    // the first candidate must get its number first.
    const Index a = number(r->first);
    const Index b = number(r->second);
    slots.emplace_back(a, b);
  }
  const std::size_t n = next;

  std::vector<IndexPair> ties;
  for (std::size_t k = 0; k < list.size(); ++k)
    if (list[k]->is_tie()) ties.push_back(slots[k]);
  // For A~B, A>C, C>B the groups are {A, B} = 0 and {C} = 1. The arcs 0 to 1 and 1 to 0 put both
  // in one component, so all three relations get marked.
  const std::vector<Index> group = contract_ties(n, ties);
  std::size_t groups = 0;
  // Groups are numbered without gaps, so the highest number plus one is their count; an empty list
  // leaves it at 0.
  for (Index g : group) groups = std::max<std::size_t>(groups, g + std::size_t{1});

  // A set drops repeated arcs and hands the successors over in ascending order, as `tarjan_scc`
  // expects.
  std::vector<std::set<Index>> successor_sets(groups);
  std::vector<bool> contradicted(groups, false);
  for (std::size_t k = 0; k < list.size(); ++k) {
    if (!list[k]->is_preference()) continue;
    const Index g = group[slots[k].first];
    const Index h = group[slots[k].second];
    if (g == h) {
      // Such a preference gives no arc, and its group may be a component by itself, so the
      // components alone would not reveal it.
      contradicted[g] = true;
    } else {
      successor_sets[g].insert(h);
    }
  }
  std::vector<std::vector<Index>> successors(groups);
  for (std::size_t g = 0; g < groups; ++g)
    successors[g].assign(successor_sets[g].begin(), successor_sets[g].end());
  const std::vector<Index> component = tarjan_scc(groups, successors);
  std::vector<std::size_t> groups_in(groups, 0);  // components never outnumber groups
  for (Index c : component) ++groups_in[c];

  std::vector<bool> marked(list.size(), false);
  for (std::size_t k = 0; k < list.size(); ++k) {
    const Index g = group[slots[k].first];
    const Index h = group[slots[k].second];
    if (list[k]->is_tie()) {
      // Both ends of a tie share a group, so comparing their components would mark every tie. A
      // contradicted group marks all its ties: with A~B, B~C and A>B, B~C is marked too.
      marked[k] = contradicted[g] || groups_in[component[g]] >= 2;
    } else {
      // Within one component the loser's group also leads back to the winner's, so the preference
      // lies on a circle.
      marked[k] = g == h || component[g] == component[h];
    }
  }
  return marked;
}

// Compares the parties pointed at, not the addresses, so separate copies of one party share a
// single list.
struct PartyLess {
  bool operator()(const Party* a, const Party* b) const { return *a < *b; }
};

}  // namespace

ConflictParties ConflictParties::of(std::span<const Party> parties,
                                    std::span<const DirectRelation> relations,
                                    std::span<const Party> relation_parties,
                                    const CandidateIndex& index) {
  auto pointers = [](auto values) {
    std::vector<const typename decltype(values)::value_type*> out;
    out.reserve(values.size());
    // `values` is a copied span over the caller's elements, so these addresses stay good after the
    // lambda returns.
    for (const auto& v : values) out.push_back(&v);
    return out;
  };
  return of(pointers(parties), pointers(relations), pointers(relation_parties), index);
}

ConflictParties ConflictParties::of(std::span<const Party* const> parties,
                                    std::span<const DirectRelation* const> relations,
                                    std::span<const Party* const> relation_parties,
                                    const CandidateIndex& index) {
  std::map<const Party*, std::vector<const DirectRelation*>, PartyLess> lists;
  for (const Party* p : parties) lists.try_emplace(p);
  const std::size_t paired = std::min(relations.size(), relation_parties.size());
  for (std::size_t k = 0; k < paired; ++k) {
    auto it = lists.find(relation_parties[k]);
    // Relations of parties that were not asked about are dropped here.
    if (it != lists.end()) it->second.push_back(relations[k]);
  }

  ConflictParties out;
  for (const auto& [party, list] : lists) {
    const std::vector<bool> marked = self_contradictions(list, index);
    std::vector<DirectRelation> kept;
    for (std::size_t k = 0; k < list.size(); ++k)
      if (marked[k]) kept.push_back(list[k]->clone());
    if (!kept.empty()) out.entries.emplace(*party, std::move(kept));
  }
  return out;
}

// The pointer leads into `entries`, so it lasts no longer than the entry it was found in.
const std::vector<DirectRelation>* ConflictParties::find(const Party& party) const {
  auto it = entries.find(party);
  return it == entries.end() ? nullptr : &it->second;
}

void write_relation(support::json::Writer& w, const DirectRelation& r) {
  w.begin_object();
  w.key("event_id").string(r.event_id.text());
  w.key("source").string(token(r.source));
  w.key("context");
  if (r.context) {
    w.string(r.context->text());
  } else {
    w.null();
  }
  if (r.is_preference()) {
    w.key("assertion").string("preference");
    w.key("higher").string(r.first.text());
    w.key("lower").string(r.second.text());
  } else {
    w.key("assertion").string("tie");
    w.key("a").string(r.first.text());
    w.key("b").string(r.second.text());
  }
  w.end_object();
}

void write_conflicts(support::json::Writer& w, std::span<const Conflict> conflicts) {
  w.begin_array();
  for (const Conflict& c : conflicts) {
    w.begin_object();
    w.key("kind").string(token(c.kind));
    w.key("members").begin_array();
    for (const CandidateId& m : c.members) w.string(m.text());
    w.end_array();
    w.key("edges").begin_array();
    for (const DirectRelation& r : c.edges) write_relation(w, r);
    w.end_array();
    w.key("within_one_party").boolean(c.within_one_party);
    w.end_object();
  }
  w.end_array();
}

std::string conflicts_json(std::span<const Conflict> conflicts) {
  support::json::Writer w;
  write_conflicts(w, conflicts);
  return w.take();
}

}  // namespace parimonde::kernel
