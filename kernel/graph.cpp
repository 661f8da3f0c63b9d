#include "kernel/graph.hpp"

#include <algorithm>
#include <atomic>
#include <map>
#include <tuple>
#include <unordered_map>
#include <unordered_set>

#include "kernel/id_table.hpp"
#include "support/side_by_side.hpp"

namespace parimonde::kernel {

std::string_view token(Relation::Code c) {
  switch (c) {
    case Relation::GREATER:
      return "GREATER";
    case Relation::LESS:
      return "LESS";
    case Relation::EQUIVALENT:
      return "EQUIVALENT";
    case Relation::UNKNOWN:
      return "UNKNOWN";
    case Relation::CONFLICTED:
      return "CONFLICTED";
  }
  return "";
}

std::string_view token(RelationKind k) { return k == RelationKind::DIRECT ? "DIRECT" : "INFERRED"; }

namespace {

// From this many standing judgements on, listing them as relations beside the condensation
// saves more than starting a thread for it costs.
constexpr std::size_t kEntriesBeside = 16384;

// An owned or a borrowed event's texts, as views.
std::string_view view_of(const EventId& id) { return id.view(); }
std::string_view view_of(const CandidateId& id) { return id.view(); }
std::string_view view_of(std::string_view text) { return text; }

// The refusals of an event (owned or borrowed) whose candidates are found at `left` and
// `right`, if known, in order.
template <class Event>
Result<IndexPair> check_found(const Event& event, std::optional<Index> left,
                              std::optional<Index> right) {
  if (event.source == Source::INFERRED)
    return std::unexpected(KernelError::inferred_source_on_direct_event(EventId(event.id)));
  // Found both: ids are unique, so one candidate twice is one index twice.
  if (left && right ? *left == *right : event.left == event.right)
    return std::unexpected(KernelError::self_comparison(EventId(event.id)));
  if (!left) return std::unexpected(KernelError::unknown_candidate(CandidateId(event.left)));
  if (!right) return std::unexpected(KernelError::unknown_candidate(CandidateId(event.right)));
  if (event.outcome.is_preferred() && event.outcome.candidate() != event.left &&
      event.outcome.candidate() != event.right)
    return std::unexpected(KernelError::preferred_not_in_pair(EventId(event.id)));
  return IndexPair{*left, *right};
}

// The same, `find` giving the index of an id, if known.
template <class Event, class Find>
Result<IndexPair> check_event(const Event& event, const Find& find) {
  return check_found(event, find(event.left), find(event.right));
}

std::optional<std::string_view> text_of(const std::optional<ContextId>& context) {
  if (!context) return std::nullopt;
  return context->view();
}
std::optional<std::string_view> text_of(std::optional<std::string_view> context) { return context; }

// Membership of the retired and undone sets by hash, worked out once per build when there
// is anything retired at all. The filter outlives it.
class RetiredLookup {
 public:
  explicit RetiredLookup(const Retired& filter) {
    retired_.reserve(filter.retired.size());
    for (const EventId& id : filter.retired) retired_.insert(id.view());
    undone_.reserve(filter.undone.size());
    for (const EventId& id : filter.undone) undone_.insert(id.view());
  }
  bool is_retired(std::string_view id) const { return !retired_.empty() && retired_.contains(id); }
  bool is_undone(std::string_view id) const { return !undone_.empty() && undone_.contains(id); }

 private:
  std::unordered_set<std::string_view> retired_;
  std::unordered_set<std::string_view> undone_;
};

}  // namespace

Result<IndexPair> checked(const PreferenceEvent& event, const CandidateIndex& index) {
  return check_event(event, [&](const CandidateId& id) -> std::optional<Index> {
    auto it = index.find(id);
    if (it == index.end()) return std::nullopt;
    return it->second;
  });
}

Result<PreferenceGraph> PreferenceGraph::build_inner(std::span<const CandidateId> candidates,
                                                     std::span<const PreferenceEvent> events,
                                                     const Retired& filter) {
  return build(candidates, events, filter);
}

Result<PreferenceGraph> PreferenceGraph::build_inner_borrowed(
    std::span<const CandidateId> candidates, std::span<const BorrowedEvent> events,
    const Retired& filter) {
  return build(candidates, events, filter);
}

template <class Event>
PreferenceGraph::Entry PreferenceGraph::entry_of(const Event& e, IndexPair ij, std::uint32_t party,
                                                 bool retired, StandingRelations& texts) {
  auto [i, j] = ij;
  const bool left_wins = e.outcome.is_preferred() && e.outcome.candidate() == e.left;
  // `left_wins` is about the lower index from here on.
  const bool lower_wins = (i < j) == left_wins;
  if (j < i) std::swap(i, j);
  // A retired event never becomes a relation: its texts are not needed.
  return {i,
          j,
          party,
          0,
          e.outcome.kind(),
          e.source,
          lower_wins,
          retired,
          retired ? TextPlace{} : texts.keep(view_of(e.id), text_of(e.context))};
}

template <class Event>
Result<PreferenceGraph> PreferenceGraph::build(std::span<const CandidateId> candidates,
                                               std::span<const Event> events, const Retired& filter,
                                               Read* keep, const IndexPair* places) {
  PreferenceGraph g;
  g.candidates_.assign(candidates.begin(), candidates.end());
  // The store hands them over in order already; places in any other order are no longer
  // the candidates' own once sorted.
  if (!std::is_sorted(g.candidates_.begin(), g.candidates_.end())) {
    std::sort(g.candidates_.begin(), g.candidates_.end());
    places = nullptr;
  }
  const std::size_t n = g.candidates_.size();
  for (std::size_t k = 1; k < n; ++k) {
    if (g.candidates_[k - 1] == g.candidates_[k])
      return std::unexpected(KernelError::duplicate_candidate(g.candidates_[k]));
  }
  // Hashing every id is worth it only for events to look up.
  std::optional<IdTable> table;
  if (!events.empty() && places == nullptr) table.emplace(g.candidates_);
  const auto find = [&](const auto& id) { return table->find(view_of(id)); };
  const RetiredLookup retired(filter);

  // One entry per event that counts, read in recording order so that each event is
  // touched once only: its texts are copied into the graph's buffer then, and the entry
  // carries all the rest that a standing relation needs. Parties are numbered as met; the
  // entries are then sorted by (i, j, party order, recording order), so the last of each
  // run of one party's judgements of one pair stands and no order depends on hashing.
  std::map<Party, std::uint32_t> party_numbers = {{Party::owner(), 0}};
  std::vector<const Party*> parties = {&party_numbers.begin()->first};
  std::vector<Entry> entries;
  entries.reserve(events.size());
  if (!events.empty())
    g.relations_.reserve_texts(events.size() * (view_of(events.front().id).size() + 1));
  // Consecutive events usually share their judge: the last attribution seen and its
  // number spare building a party for each.
  const Attribution* last_attribution = nullptr;
  std::uint32_t last_party = 0;
  for (std::size_t k = 0; k < events.size(); ++k) {
    const Event& e = events[k];
    if (retired.is_undone(view_of(e.id))) continue;
    const bool is_retired = retired.is_retired(view_of(e.id));
    auto ij = places != nullptr ? check_found(e, places[k].first, places[k].second)
                                : check_event(e, find);
    if (!ij) {
      if (is_retired) continue;
      return std::unexpected(std::move(ij.error()));
    }
    std::uint32_t party = 0;
    if (e.attribution) {
      if (last_attribution != nullptr && last_attribution->judge == e.attribution->judge &&
          last_attribution->slice == e.attribution->slice) {
        party = last_party;
      } else {
        auto [it, fresh] =
            party_numbers.try_emplace(Party::judge_of(e.attribution->judge, e.attribution->slice),
                                      static_cast<std::uint32_t>(parties.size()));
        if (fresh) parties.push_back(&it->first);
        party = it->second;
        last_attribution = &*e.attribution;
        last_party = party;
      }
    }
    entries.push_back(entry_of(e, *ij, party, is_retired, g.relations_));
    entries.back().order = static_cast<std::uint32_t>(entries.size() - 1);
  }
  std::vector<std::uint32_t> party_rank(parties.size());
  {
    std::uint32_t rank = 0;
    for (const auto& [party, number] : party_numbers) party_rank[number] = rank++;
  }
  // Parties renumbered in their order, so that the sort compares integers only.
  for (Entry& e : entries) e.party = party_rank[e.party];
  // The entries are in recording order: spread by i, which keeps that order within each
  // i, then each i's few sorted by (j, party, recording order).
  {
    std::vector<std::uint32_t> start(n + 1, 0);
    for (const Entry& e : entries) ++start[e.i + 1];
    for (std::size_t k = 0; k < n; ++k) start[k + 1] += start[k];
    std::vector<Entry> spread(entries.size());
    std::vector<std::uint32_t> at(start.begin(), start.end() - 1);
    for (const Entry& e : entries) spread[at[e.i]++] = e;
    for (std::size_t k = 0; k < n; ++k)
      std::sort(spread.begin() + start[k], spread.begin() + start[k + 1],
                [](const Entry& a, const Entry& b) {
                  return std::tuple(a.j, a.party, a.order) < std::tuple(b.j, b.party, b.order);
                });
    entries = std::move(spread);
  }
  Read read;
  read.parties.reserve(party_numbers.size());
  for (auto& [party, number] : party_numbers) read.parties.push_back(party);
  // Keeps the last entry of each (i, j, party) run.
  std::size_t standing_count = 0;
  for (std::size_t k = 0; k < entries.size(); ++k) {
    const Entry& e = entries[k];
    if (k + 1 < entries.size()) {
      const Entry& next = entries[k + 1];
      if (next.i == e.i && next.j == e.j && next.party == e.party) {
        ++g.superseded_events_;
        g.superseded_keys_.emplace(IndexPair{e.i, e.j}, read.parties[e.party]);
        continue;
      }
    }
    entries[standing_count++] = e;
  }
  entries.resize(standing_count);
  read.entries = std::move(entries);
  g.derive(read);
  if (keep != nullptr) *keep = std::move(read);
  return g;
}

void PreferenceGraph::derive(const Read& read, bool keeps_conflicts,
                             std::optional<IndexPair> across,
                             std::optional<std::vector<std::vector<Index>>>* kept_successors) {
  const std::size_t n = candidates_.size();
  relations_.clear_relations();
  retired_relations_ = 0;
  conflicted_pairs_ = 0;
  at_or_above_ = {};

  // Standing judgements, in (i, j, party) order, with the edges and ties the condensation
  // needs, or without them for a large decision, whose relations are listed beside it.
  std::vector<const Party*> relation_parties;
  std::vector<IndexPair> edges, ties;
  edges.reserve(read.entries.size());
  // What the condensation reads of a standing entry.
  const auto edge_or_tie = [&](const Entry& entry) {
    if (entry.retired) return;
    if (entry.kind == Outcome::Kind::Preferred)
      edges.emplace_back(entry.lower_wins ? entry.i : entry.j,
                         entry.lower_wins ? entry.j : entry.i);
    else if (entry.kind == Outcome::Kind::Tie)
      ties.emplace_back(entry.i, entry.j);
  };
  const auto relate = [&](bool with_edges) {
    std::vector<IndexPair> skipped, tie_pairs, preference_pairs;
    relation_parties.reserve(read.entries.size());
    preference_pairs.reserve(read.entries.size());
    relations_.reserve(read.entries.size());
    direct_comparisons_.assign(n, 0);
    for (const Entry& entry : read.entries) {
      if (with_edges) edge_or_tie(entry);
      const Index i = entry.i;
      const Index j = entry.j;
      if (entry.retired) {
        if (entry.kind != Outcome::Kind::Skip) ++retired_relations_;
        continue;
      }
      switch (entry.kind) {
        case Outcome::Kind::Preferred: {
          const Index winner = entry.lower_wins ? i : j;
          const Index loser = entry.lower_wins ? j : i;
          preference_pairs.emplace_back(i, j);
          relations_.push(
              {DirectRelation::Assertion::Preference, entry.source, winner, loser, entry.texts});
          break;
        }
        case Outcome::Kind::Tie:
          tie_pairs.emplace_back(i, j);
          relations_.push({DirectRelation::Assertion::Tie, entry.source, i, j, entry.texts});
          break;
        case Outcome::Kind::Skip:
          skipped.emplace_back(i, j);
          continue;
      }
      ++direct_comparisons_[i];
      ++direct_comparisons_[j];
      relation_parties.push_back(&read.parties[entry.party]);
    }
    skipped_pairs_ = PairSet(n, std::move(skipped));
    tie_pairs_ = PairSet(n, std::move(tie_pairs));
    preference_pairs_ = PairSet(n, std::move(preference_pairs));
  };

  // Ties and the relations between tie groups unchanged, or one preference more.
  const bool may_grow =
      kept_successors != nullptr && kept_successors->has_value() && keeps_conflicts;
  const std::size_t beside =
      may_grow ? 1 : support::threads_for(read.entries.size() / kEntriesBeside, 2);
  if (beside == 1) {
    relate(true);
    if (may_grow && (!across || grew_in_place(across->first, across->second, **kept_successors))) {
      count_pairs();
      return;
    }
  } else {
    for (const Entry& entry : read.entries) edge_or_tie(entry);
  }
  Condensation c;
  const auto condensed = [&] {
    c = condense(n, ties, edges,
                 kept_successors != nullptr ? &kept_successors->emplace() : nullptr);
  };
  if (beside == 1) {
    condensed();
  } else {
    support::in_parts(2, beside, [&](std::size_t from, std::size_t to) {
      for (std::size_t part = from; part < to; ++part) {
        if (part == 0)
          condensed();
        else
          relate(false);
      }
    });
  }
  if (!keeps_conflicts || (across && c.component[across->first] == c.component[across->second])) {
    conflicts_.clear();
    conflict_parties_.clear();
    find_conflicts(relation_parties, c);
  }
  tie_group_ = std::move(c.tie_group);
  component_ = std::move(c.component);
  members_ = std::move(c.members);
  component_size_ = std::move(c.component_size);
  component_conflicted_ = std::move(c.component_conflicted);
  reach_ = std::move(c.reachability);
  above_count_ = std::move(c.above_count);
  below_count_ = std::move(c.below_count);
  count_pairs();
}

bool PreferenceGraph::grew_in_place(Index winner, Index loser,
                                    std::vector<std::vector<Index>>& successors) {
  const Index w = component_[winner];
  const Index l = component_[loser];
  if (reach_.above(l, w)) return false;  // a cycle: components join
  std::vector<Index>& next = successors[tie_group_[winner]];
  const Index h = tie_group_[loser];
  const auto at = std::lower_bound(next.begin(), next.end(), h);
  if (at != next.end() && *at == h) return true;
  next.insert(at, h);
  // A component that took part in nothing now does, and the related ones are renumbered.
  if (!reach_.holds(w) || !reach_.holds(l)) return false;
  std::vector<std::size_t> group_size(successors.size(), 0);
  for (Index g : tie_group_) ++group_size[g];
  std::size_t related = 0;
  const std::vector<Index> numbered = component_numbers(successors, group_size, related);
  if (related != reach_.related) return false;
  for (std::size_t i = 0; i < component_.size(); ++i)
    if (numbered[tie_group_[i]] != component_[i]) return false;
  if (reach_.above(w, l)) return true;
  // Everything at or above w now stands above everything at or below l, and nothing else
  // changes.
  Reachability& r = reach_;
  const ComponentWeights weights(component_size_, r.at_least.words_per_row());
  const std::uint64_t* down_l = r.at_least.row(l).data();
  const std::uint64_t* up_w = r.at_most.row(w).data();
  r.at_most.for_each_in_row(w, [&](std::size_t x) {
    r.at_least.or_row_from(x, l);
    r.incomparable.clear_in_row(x, down_l);
    below_count_[x] = weights.candidates_in(r.at_least.row(x).data()) - component_size_[x];
  });
  r.at_least.for_each_in_row(l, [&](std::size_t y) {
    r.at_most.or_into_row(y, up_w);
    r.incomparable.clear_in_row(y, up_w);
    above_count_[y] = weights.candidates_in(r.at_most.row(y).data()) - component_size_[y];
  });
  return true;
}

template <class Event>
Result<GrowingGraph> GrowingGraph::built(std::span<const CandidateId> candidates,
                                         std::span<const Event> events, const Retired& filter,
                                         const IndexPair* places) {
  PreferenceGraph::Read read;
  auto graph = TRY(PreferenceGraph::build(candidates, events, filter, &read, places));
  return GrowingGraph(std::move(graph), std::move(read));
}

Result<GrowingGraph> GrowingGraph::build(std::span<const CandidateId> candidates,
                                         std::span<const PreferenceEvent> events,
                                         const Retired& filter) {
  return built(candidates, events, filter);
}

Result<GrowingGraph> GrowingGraph::build_borrowed(std::span<const CandidateId> candidates,
                                                  std::span<const BorrowedEvent> events,
                                                  const Retired& filter) {
  return built(candidates, events, filter);
}

Result<GrowingGraph> GrowingGraph::build_placed(std::span<const CandidateId> candidates,
                                                std::span<const BorrowedEvent> events,
                                                std::span<const IndexPair> places,
                                                const Retired& filter) {
  return built(candidates, events, filter, places.data());
}

Result<void> GrowingGraph::add(const PreferenceEvent& event, const Retired& filter) {
  return grow(event, filter);
}

Result<void> GrowingGraph::add(const BorrowedEvent& event, const Retired& filter) {
  return grow(event, filter);
}

template <class Event>
Result<void> GrowingGraph::grow(const Event& e, const Retired& filter) {
  using Entry = PreferenceGraph::Entry;
  const auto named = [&](const std::set<EventId>& ids) {
    return !ids.empty() && ids.contains(EventId(view_of(e.id)));
  };
  if (named(filter.undone)) return {};
  const bool is_retired = named(filter.retired);
  const std::vector<CandidateId>& candidates = graph_->candidates_;
  const auto find = [&](const auto& id) -> std::optional<Index> {
    const std::string_view text = view_of(id);
    auto it =
        std::lower_bound(candidates.begin(), candidates.end(), text,
                         [](const CandidateId& c, std::string_view t) { return c.view() < t; });
    if (it == candidates.end() || it->view() != text) return std::nullopt;
    return static_cast<Index>(it - candidates.begin());
  };
  auto ij = check_event(e, find);
  if (!ij) {
    if (is_retired) return {};
    return std::unexpected(std::move(ij.error()));
  }

  // Nothing refuses the event past this point, and the graph changes: a copy of its own if a
  // copy of this or a reader holds it too. A reader that let go on another thread did so with
  // a release the fence pairs with, so its last reads come before these writes.
  if (graph_.use_count() > 1)
    graph_ = std::make_shared<PreferenceGraph>(*graph_);
  else
    std::atomic_thread_fence(std::memory_order_acquire);
  PreferenceGraph& graph = *graph_;
  std::vector<Party>& parties = read_.parties;
  Party party =
      e.attribution ? Party::judge_of(e.attribution->judge, e.attribution->slice) : Party::owner();
  auto place = std::lower_bound(parties.begin(), parties.end(), party);
  const auto rank = static_cast<std::uint32_t>(place - parties.begin());
  if (place == parties.end() || *place != party) {
    parties.insert(place, party);
    for (Entry& entry : read_.entries)
      if (entry.party >= rank) ++entry.party;
  }
  const Entry entry = PreferenceGraph::entry_of(e, *ij, rank, is_retired, graph.relations_);
  std::vector<Entry>& entries = read_.entries;
  const auto key = [](const Entry& x) { return std::tuple(x.i, x.j, x.party); };
  auto at = std::lower_bound(entries.begin(), entries.end(), entry,
                             [&](const Entry& a, const Entry& b) { return key(a) < key(b); });
  const auto relates = [](const Entry& x) { return !x.retired && x.kind != Outcome::Kind::Skip; };
  bool keeps_conflicts = true;
  if (at != entries.end() && key(*at) == key(entry)) {
    keeps_conflicts = !relates(*at);
    ++graph.superseded_events_;
    graph.superseded_keys_.emplace(IndexPair{entry.i, entry.j}, std::move(party));
    *at = entry;
  } else {
    entries.insert(at, entry);
  }
  // A preference across components leaves the conflicts alone unless it closes a cycle; a tie
  // or a preference inside a component changes them.
  std::optional<IndexPair> across;
  if (relates(entry)) {
    const std::vector<Index>& component = graph.component_;
    keeps_conflicts = keeps_conflicts && entry.kind == Outcome::Kind::Preferred &&
                      component[entry.i] != component[entry.j];
    across = entry.lower_wins ? IndexPair{entry.i, entry.j} : IndexPair{entry.j, entry.i};
  }
  graph.derive(read_, keeps_conflicts, across, &group_successors_);
  return {};
}

void PreferenceGraph::find_conflicts(const std::vector<const Party*>& relation_parties,
                                     const Condensation& c) {
  // Relations inside a component of two or more groups, and inside a contradicted group,
  // each in relations order.
  std::vector<std::vector<std::size_t>> in_component(c.members.size());
  std::map<Index, std::vector<std::size_t>> in_group;
  for (Index gr : c.contradicted_groups) in_group[gr];
  for (std::size_t k = 0; k < relations_.size(); ++k) {
    const Index x = relations_[k].first;
    const Index y = relations_[k].second;
    const Index cx = c.component[x];
    if (cx == c.component[y] && c.groups_in_component[cx] >= 2) in_component[cx].push_back(k);
    if (c.tie_group[x] == c.tie_group[y]) {
      auto it = in_group.find(c.tie_group[x]);
      if (it != in_group.end()) it->second.push_back(k);
    }
  }

  std::vector<std::pair<Conflict, ConflictParties>> found;
  auto all_equal_first = [](const std::vector<const Party*>& parties) {
    return std::all_of(parties.begin(), parties.end(),
                       [&](const Party* p) { return *p == *parties.front(); });
  };
  // Only the relations of a conflict are copied out of the graph's own form.
  auto owned = [&](const std::vector<std::size_t>& rels) {
    std::vector<DirectRelation> out;
    out.reserve(rels.size());
    for (std::size_t r : rels) out.push_back(direct(relations_[r]));
    return out;
  };
  // Built only when there is a conflict.
  CandidateIndex index;
  auto indexed = [&]() -> const CandidateIndex& {
    if (index.empty()) {
      index.reserve(candidates_.size());
      for (std::size_t k = 0; k < candidates_.size(); ++k)
        index.emplace(candidates_[k], static_cast<Index>(k));
    }
    return index;
  };
  auto pointers = [](const std::vector<DirectRelation>& rels) {
    std::vector<const DirectRelation*> out;
    out.reserve(rels.size());
    for (const DirectRelation& r : rels) out.push_back(&r);
    return out;
  };

  for (std::size_t k = 0; k < c.members.size(); ++k) {
    if (c.groups_in_component[k] < 2) continue;
    Conflict conflict{ConflictKind::CYCLE, {}, {}, false};
    for (Index m : c.members[k]) conflict.members.push_back(candidates_[m]);
    const std::vector<DirectRelation> inside = owned(in_component[k]);
    std::vector<const Party*> edge_parties;
    std::vector<const Party*> inside_parties;
    for (std::size_t q = 0; q < in_component[k].size(); ++q) {
      const std::size_t r = in_component[k][q];
      if (c.tie_group[relations_[r].first] != c.tie_group[relations_[r].second]) {
        conflict.edges.push_back(inside[q]);
        edge_parties.push_back(relation_parties[r]);
      }
      inside_parties.push_back(relation_parties[r]);
    }
    // Two groups in one component always have preferences between them, so there is a
    // first edge; the ties inside must agree with its party too.
    bool ties_agree = true;
    for (std::size_t r : in_component[k])
      if (relations_[r].is_tie() && *relation_parties[r] != *edge_parties.front())
        ties_agree = false;
    conflict.within_one_party = ties_agree && all_equal_first(edge_parties);
    ConflictParties parties =
        ConflictParties::of(edge_parties, pointers(inside), inside_parties, indexed());
    found.emplace_back(std::move(conflict), std::move(parties));
  }

  for (const auto& [group, rels] : in_group) {
    Conflict conflict{ConflictKind::TIE_CONTRADICTION, {}, {}, false};
    for (Index m : c.members[c.group_component[group]])
      if (c.tie_group[m] == group) conflict.members.push_back(candidates_[m]);
    std::vector<const Party*> edge_parties;
    for (std::size_t r : rels) edge_parties.push_back(relation_parties[r]);
    conflict.edges = owned(rels);
    conflict.within_one_party = all_equal_first(edge_parties);
    ConflictParties parties =
        ConflictParties::of(edge_parties, pointers(conflict.edges), edge_parties, indexed());
    found.emplace_back(std::move(conflict), std::move(parties));
  }

  std::stable_sort(found.begin(), found.end(), [](const auto& a, const auto& b) {
    const Conflict& x = a.first;
    const Conflict& y = b.first;
    return std::forward_as_tuple(x.members.size(), x.members, x.kind) <
           std::forward_as_tuple(y.members.size(), y.members, y.kind);
  });
  for (auto& [conflict, parties] : found) {
    conflicts_.push_back(std::move(conflict));
    conflict_parties_.push_back(std::move(parties));
  }
}

// Counts what relation_by_index answers over all pairs i < j, by classes of pairs rather
// than pair by pair:
// - two candidates in different components are strict (GREATER or LESS) when one
//   component reaches the other, otherwise UNKNOWN; a component reaches exactly
//   `below_count` candidates;
// - two candidates of one component in different tie groups are CONFLICTED;
// - two candidates of one tie group are CONFLICTED when a preference orders them, else
//   EQUIVALENT.
// A preference pair across components is always a direct strict relation, and a tie pair
// (always inside one group) a direct equivalence unless a preference also orders it;
// every other strict or equivalent pair is inferred.
void PreferenceGraph::count_pairs() {
  const std::size_t n = candidates_.size();
  std::vector<std::size_t> group_size(n, 0);
  for (Index g : tie_group_) ++group_size[g];
  std::vector<std::size_t> same_group_in(members_.size(), 0);  // pairs sharing a group
  for (std::size_t i = 0; i < n; ++i) same_group_in[component_[i]] += group_size[tie_group_[i]];

  std::size_t across = 0;      // pairs in different components
  std::size_t strict = 0;      // of which one reaches the other
  std::size_t equivalent = 0;  // pairs sharing a group, before removing ordered ones
  std::size_t squares = 0;
  for (std::size_t k = 0; k < members_.size(); ++k) {
    const std::size_t size = component_size_[k];
    squares += size * size;
    strict += size * below_count_[k];
    // same_group_in[k] is the sum of squared group sizes over the component's groups.
    conflicted_pairs_ += (size * size - same_group_in[k]) / 2;
    equivalent += (same_group_in[k] - size) / 2;
  }
  across = (n * n - squares) / 2;
  unresolved_pairs_ = across - strict;

  std::size_t direct = 0;
  for (const auto& [i, j] : preference_pairs_) {
    if (component_[i] != component_[j]) {
      ++direct;
    } else if (tie_group_[i] == tie_group_[j]) {
      ++conflicted_pairs_;
      --equivalent;
    }
  }
  for (const IndexPair& p : tie_pairs_)
    if (!preference_pairs_.contains(p)) ++direct;
  inferred_relations_ = strict + equivalent - direct;
}

Relation PreferenceGraph::relation_by_index(Index i, Index j) const {
  if (i == j) return Relation::equivalent(RelationKind::DIRECT);
  const Index lo = std::min(i, j);
  const Index hi = std::max(i, j);
  const Index ci = component_[i];
  const Index cj = component_[j];
  if (ci != cj) {
    auto kind = [&] {
      return preference_pairs_.contains(lo, hi) ? RelationKind::DIRECT : RelationKind::INFERRED;
    };
    if (reach_.above(ci, cj)) return Relation::greater(kind());
    if (reach_.above(cj, ci)) return Relation::less(kind());
    return Relation::unknown();
  }
  if (tie_group_[i] != tie_group_[j]) return Relation::conflicted();
  if (preference_pairs_.contains(lo, hi)) return Relation::conflicted();
  return Relation::equivalent(tie_pairs_.contains(lo, hi) ? RelationKind::DIRECT
                                                          : RelationKind::INFERRED);
}

GraphStats PreferenceGraph::stats() const {
  return {candidates_.size(),    relations_.size(), superseded_events_,
          inferred_relations_,   unresolved_pairs_, conflicted_pairs_,
          skipped_pairs_.size(), conflicts_.size(), retired_relations_};
}

std::optional<Index> PreferenceGraph::index_of(const CandidateId& id) const {
  auto it = std::lower_bound(candidates_.begin(), candidates_.end(), id);
  if (it == candidates_.end() || *it != id) return std::nullopt;
  return static_cast<Index>(it - candidates_.begin());
}

}  // namespace parimonde::kernel
