// PreferenceGraph: the immutable graph of one decision's standing judgements.
//
// `build_inner` sorts and checks the candidates, validates every event not left out by
// the `Retired` filter, keeps each party's latest judgement of each pair, turns the
// standing ones into direct relations, contracts ties, condenses cycles, closes
// reachability between components, finds the conflicts and counts the statistics. The
// result depends on the order of the events only through supersession, never on the
// order of the candidates or on hashing. A built graph never changes and may be read
// from any thread; callers build a fresh one whenever the events change, or keep a
// `GrowingGraph` when events only ever come after the others.
#pragma once

#include <cstddef>
#include <cstdint>
#include <memory>
#include <optional>
#include <set>
#include <span>
#include <string_view>
#include <utility>
#include <vector>

#include "kernel/bitset.hpp"
#include "kernel/condensation.hpp"
#include "kernel/conflict.hpp"
#include "kernel/error.hpp"
#include "kernel/event.hpp"
#include "kernel/ids.hpp"
#include "kernel/lazy.hpp"
#include "kernel/pairs.hpp"
#include "kernel/relations.hpp"
#include "kernel/retired.hpp"
#include "kernel/standing.hpp"

namespace parimonde::kernel {

class CandidatePairs;  // lowest_pairs.hpp

enum class RelationKind : std::uint8_t { DIRECT, INFERRED };

// How two candidates stand, seen from the first of them. GREATER, LESS and EQUIVALENT
// carry a kind; UNKNOWN and CONFLICTED do not (their `kind` is ignored by ==).
struct Relation {
  enum Code : std::uint8_t { GREATER, LESS, EQUIVALENT, UNKNOWN, CONFLICTED };

  Code code = UNKNOWN;
  RelationKind kind = RelationKind::DIRECT;

  static constexpr Relation greater(RelationKind k) { return {GREATER, k}; }
  static constexpr Relation less(RelationKind k) { return {LESS, k}; }
  static constexpr Relation equivalent(RelationKind k) { return {EQUIVALENT, k}; }
  static constexpr Relation unknown() { return {UNKNOWN, RelationKind::DIRECT}; }
  static constexpr Relation conflicted() { return {CONFLICTED, RelationKind::DIRECT}; }

  constexpr bool has_kind() const { return code == GREATER || code == LESS || code == EQUIVALENT; }
  constexpr bool is_inferred() const { return has_kind() && kind == RelationKind::INFERRED; }

  friend constexpr bool operator==(const Relation& a, const Relation& b) {
    return a.code == b.code && (!a.has_kind() || a.kind == b.kind);
  }
};

std::string_view token(Relation::Code c);  // "GREATER", ..., "CONFLICTED"
std::string_view token(RelationKind k);    // "DIRECT", "INFERRED"

// The nine counts a ranking reports under "stats", in that order.
struct GraphStats {
  std::uint64_t candidates = 0;
  std::uint64_t direct_relations = 0;
  std::uint64_t superseded_events = 0;
  std::uint64_t inferred_relations = 0;
  std::uint64_t unresolved_pairs = 0;
  std::uint64_t conflicted_pairs = 0;
  std::uint64_t skipped_pairs = 0;
  std::uint64_t conflicts = 0;
  std::uint64_t retired_relations = 0;
  friend bool operator==(const GraphStats&, const GraphStats&) = default;
};

// The key of one party's judgement of one pair.
using PartyPairKey = std::pair<IndexPair, Party>;

// Validates one event against the candidate index map: the indices of its left and
// right candidates, or the first refusal (INFERRED source, self comparison, unknown
// left, unknown right, preferred candidate outside the pair).
Result<IndexPair> checked(const PreferenceEvent& event, const CandidateIndex& index);

class PreferenceGraph {
 public:
  // `events` in recording order. Fails with DuplicateCandidate (the smallest repeated
  // id) before any event is looked at, or with the first refusal of an event that is
  // neither undone nor retired. The inputs are only read.
  static Result<PreferenceGraph> build_inner(std::span<const CandidateId> candidates,
                                             std::span<const PreferenceEvent> events,
                                             const Retired& filter);
  // The same graph from borrowed events, whose texts need only outlive the call.
  static Result<PreferenceGraph> build_inner_borrowed(std::span<const CandidateId> candidates,
                                                      std::span<const BorrowedEvent> events,
                                                      const Retired& filter);

  // Relation of candidate i to candidate j; both must be below the number of
  // candidates. Allocates nothing.
  Relation relation_by_index(Index i, Index j) const;
  GraphStats stats() const;

  std::size_t size() const { return candidates_.size(); }
  const std::vector<CandidateId>& candidates() const { return candidates_; }
  // The index of an id, if the graph holds it (a binary search of the candidates).
  std::optional<Index> index_of(const CandidateId& id) const;
  // In (lower index, higher index, party) order.
  const StandingRelations& relations() const { return relations_; }
  // One of relations() with its own copies of the ids and texts.
  DirectRelation direct(const StandingRelation& r) const {
    return relations_.direct(r, candidates_);
  }
  const std::vector<std::size_t>& direct_comparisons() const { return direct_comparisons_; }

  const std::vector<Index>& tie_group() const { return tie_group_; }
  const std::vector<Index>& component() const { return component_; }
  std::size_t component_count() const { return members_.size(); }
  const std::vector<std::vector<Index>>& members() const { return members_; }
  const std::vector<std::size_t>& component_size() const { return component_size_; }
  const std::vector<bool>& component_conflicted() const { return component_conflicted_; }
  // Which component stands above which: rows only for the components that take part in
  // some relation, numbered first; at_most holds the transpose of at_least, row x being x
  // and every component above it.
  const Reachability& reachability() const { return reach_; }
  // Worked out on first use (few readers need it), then kept.
  const std::vector<std::vector<Index>>& at_or_above() const {
    return at_or_above_.get([&] { return at_or_above_lists(reach_); });
  }
  // What the pair searches work out from the candidates alone (lowest_pairs.hpp): as it
  // follows from nothing else, a growth's copy shares it and views after an answer reuse it.
  const Lazy<CandidatePairs>& candidate_pairs() const { return candidate_pairs_; }
  const std::vector<std::size_t>& above_count() const { return above_count_; }
  const std::vector<std::size_t>& below_count() const { return below_count_; }

  const std::vector<Conflict>& conflicts() const { return conflicts_; }
  const std::vector<ConflictParties>& conflict_parties() const { return conflict_parties_; }

  const std::set<PartyPairKey>& superseded_keys() const { return superseded_keys_; }
  const PairSet& skipped_pairs() const { return skipped_pairs_; }
  const PairSet& tie_pairs() const { return tie_pairs_; }
  const PairSet& preference_pairs() const { return preference_pairs_; }

  std::size_t superseded_events() const { return superseded_events_; }
  std::size_t retired_relations() const { return retired_relations_; }
  std::size_t inferred_relations() const { return inferred_relations_; }
  std::size_t unresolved_pairs() const { return unresolved_pairs_; }
  std::size_t conflicted_pairs() const { return conflicted_pairs_; }

  friend bool operator==(const PreferenceGraph&, const PreferenceGraph&) = default;

  // Relations, witness chains and standings (relations.cpp)

  // The relation of `a` to `b`, or UnknownCandidate with the first id, in argument order,
  // that the graph does not hold. The same id twice is EQUIVALENT, DIRECT.
  Result<Relation> relation(const CandidateId& a, const CandidateId& b) const;
  // The shortest witness chain behind the relation of `a` and `b`: from the preferred
  // candidate to the other, from `a` to `b` for two tied ones. None for UNKNOWN,
  // CONFLICTED and the same id twice. Refuses unknown ids as `relation` does.
  Result<std::optional<WitnessChain>> explain(const CandidateId& a, const CandidateId& b) const;
  // A breadth-first search over every party's recorded relations; among equally short
  // chains the one met first, neighbours taken in ascending index and, between the same
  // two candidates, the smallest event id. Both indices must be below size(). An empty
  // chain when `from` equals `to`.
  std::optional<WitnessChain> shortest_chain(Index from, Index to) const;
  // One standing per candidate, in index order.
  std::vector<CandidateStanding> standings() const;

  // Graphs of chosen events (history.cpp)

  // The graph in which every stored judgement counts, withdrawn and undone ones included:
  // a retired event that no longer fits the candidates is left out silently, every other
  // event is built with nothing excluded, so a live event that fails the check fails the
  // build. `retired_relations` of the result is 0. The inputs are only read.
  static Result<PreferenceGraph> build_history(std::span<const CandidateId> candidates,
                                               std::span<const PreferenceEvent> events,
                                               const Retired& retired);

 private:
  friend class GrowingGraph;

  PreferenceGraph() = default;

  // One party's standing judgement of one pair, as read from its latest event.
  struct Entry {
    Index i, j;           // i < j
    std::uint32_t party;  // rank among the parties of the build, in Party order
    std::uint32_t order;  // recording order among the entries, while they are sorted
    Outcome::Kind kind;
    Source source;
    bool lower_wins;  // i is preferred
    bool retired;
    TextPlace texts;  // none for a retired entry
  };
  // What the build read from the events, which everything else follows from.
  struct Read {
    std::vector<Entry> entries;  // standing, by (i, j, party)
    std::vector<Party> parties;  // every party an entry was read for and the owner, sorted
  };

  // With `places`, those of each event's left and right candidates in `candidates`.
  template <class Event>
  static Result<PreferenceGraph> build(std::span<const CandidateId> candidates,
                                       std::span<const Event> events, const Retired& filter,
                                       Read* read = nullptr, const IndexPair* places = nullptr);
  // The entry of a checked event at `ij` (left, right), its texts kept in `texts` unless
  // it is retired.
  template <class Event>
  static Entry entry_of(const Event& e, IndexPair ij, std::uint32_t party, bool retired,
                        StandingRelations& texts);
  // Everything past the candidates, the texts and the superseded events, from what was read.
  // `keeps_conflicts`: the one change since the last derive added no relation and removed
  // none, or added only a preference between the two candidates `across` (winner, loser),
  // then in different components; the conflicts stand as they were unless it closed a cycle,
  // for no member, relation or party of theirs changed.
  // With `kept_successors` (a growing graph's), the tie groups' successors are kept there
  // after every full derive, and a change that leaves the condensation as it was, or only
  // adds the preference `across` without renumbering the components, updates it in place.
  void derive(const Read& read, bool keeps_conflicts = false,
              std::optional<IndexPair> across = std::nullopt,
              std::optional<std::vector<std::vector<Index>>>* kept_successors = nullptr);
  // Adds the preference (winner, loser) of candidates in different components to the
  // condensation, if that joins no components and the components keep their numbers, as
  // their full search gives them over `successors` once it holds the new arc (it is added).
  bool grew_in_place(Index winner, Index loser, std::vector<std::vector<Index>>& successors);
  void find_conflicts(const std::vector<const Party*>& relation_parties, const Condensation& c);
  void count_pairs();

  std::vector<CandidateId> candidates_;
  StandingRelations relations_;
  std::vector<std::size_t> direct_comparisons_;

  std::vector<Index> tie_group_;
  std::vector<Index> component_;
  std::vector<std::vector<Index>> members_;
  std::vector<std::size_t> component_size_;
  std::vector<bool> component_conflicted_;
  Reachability reach_;
  Lazy<std::vector<std::vector<Index>>> at_or_above_;
  Lazy<CandidatePairs> candidate_pairs_;
  std::vector<std::size_t> above_count_;
  std::vector<std::size_t> below_count_;

  std::vector<Conflict> conflicts_;
  std::vector<ConflictParties> conflict_parties_;

  std::set<PartyPairKey> superseded_keys_;
  PairSet skipped_pairs_;
  PairSet tie_pairs_;
  PairSet preference_pairs_;

  std::size_t superseded_events_ = 0;
  std::size_t retired_relations_ = 0;
  std::size_t inferred_relations_ = 0;
  std::size_t unresolved_pairs_ = 0;
  std::size_t conflicted_pairs_ = 0;
};

// A graph grown one event at a time, equal after each to `build_inner` over all the events
// so far, for a caller whose new events always come after the earlier ones: what the build
// read of the events is kept, the event is read into it alone, and the rest (tie groups,
// components, reachability, conflicts, counts) is worked out again from that, which is
// sound whatever the event does (a supersession, a cycle, a contradicted tie). The usual
// event, a preference between components that keep their numbers, or one that relates
// nothing, only updates the reachability it changes.
class GrowingGraph {
 public:
  // What build_inner and build_inner_borrowed build, and their failures.
  static Result<GrowingGraph> build(std::span<const CandidateId> candidates,
                                    std::span<const PreferenceEvent> events, const Retired& filter);
  static Result<GrowingGraph> build_borrowed(std::span<const CandidateId> candidates,
                                             std::span<const BorrowedEvent> events,
                                             const Retired& filter);
  // The same, given where each event's left and right candidates stand in `candidates`
  // (one pair an event), for a caller that has looked them up already; they are used when
  // the candidates come in ascending order, as a graph holds them, and each event is
  // checked as the build checks it.
  static Result<GrowingGraph> build_placed(std::span<const CandidateId> candidates,
                                           std::span<const BorrowedEvent> events,
                                           std::span<const IndexPair> places,
                                           const Retired& filter);

  // The graph of the earlier events followed by `event`. `filter` must say of every earlier
  // event what the filter of its own build or addition said; it may name `event`. Refused
  // as the build of them all would be, and then nothing changes. The texts of the event are
  // copied.
  Result<void> add(const PreferenceEvent& event, const Retired& filter);
  Result<void> add(const BorrowedEvent& event, const Retired& filter);

  const PreferenceGraph& graph() const { return *graph_; }
  // The graph as it is now, for a reader that may outlive this or read it on another
  // thread: while it is held, a later addition works on a copy of its own.
  std::shared_ptr<const PreferenceGraph> shared() const { return graph_; }

 private:
  GrowingGraph(PreferenceGraph graph, PreferenceGraph::Read read)
      : graph_(std::make_shared<PreferenceGraph>(std::move(graph))), read_(std::move(read)) {}

  template <class Event>
  static Result<GrowingGraph> built(std::span<const CandidateId> candidates,
                                    std::span<const Event> events, const Retired& filter,
                                    const IndexPair* places = nullptr);
  template <class Event>
  Result<void> grow(const Event& event, const Retired& filter);

  std::shared_ptr<PreferenceGraph> graph_;  // shared by copies and readers until changed
  PreferenceGraph::Read read_;
  // The tie groups' successors once a growth has asked for them.
  std::optional<std::vector<std::vector<Index>>> group_successors_;
};

}  // namespace parimonde::kernel
