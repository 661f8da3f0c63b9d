// Why the shortcut gives the plain search's answer.
//
// The contrary answer on an inferred pair, w above l, adds one edge from l's component
// up to w's. Nothing else of the graph changes, so in the contrary graph:
// - the components X with w >= X >= l (reach or equal) become one, the merged
//   component; every other component stays as it was, tie groups included;
// - (Y, Z) is newly ordered exactly when Y >= l and w >= Z. So besides the merged
//   component only those that reach l but are unknown to w ("newly above") gain
//   something below, and only those w reaches but unknown to l ("newly below") gain
//   something above;
// - the merged component holds two tie groups or more, so there is a conflict and the
//   status is CYCLIC: the statuses differ exactly when the baseline has no conflict.
// Rows are the runs between cuts, a cut being a prefix of components that all stand
// above all the rest. Reach only grows, so every baseline cut that does not separate w
// from l stays a cut and those that do vanish; new ones can appear only in the rows from
// w's to l's, the only rows where a bound moves. So the contrary ranking is the
// baseline's outside those rows, and inside them the ranking's own scan over the moved
// and unmoved bounds.
// Disruption: every pair of candidates is strictly ordered, unresolved, conflicted or
// equivalent, and the equivalent ones do not change (the contrary answer joins no tie
// group), so unresolved plus conflicted pairs grow by exactly the number of strictly
// ordered pairs lost. Counted per component as size times candidates below, what is lost
// is what the merged component's parts had below them less what the merged component
// and the newly-above components have below them afterwards.
#include "kernel/crosscheck_search.hpp"

#include <algorithm>
#include <array>
#include <atomic>
#include <bit>
#include <cstdint>
#include <cstring>
#include <limits>
#include <memory>
#include <mutex>
#include <span>
#include <string>
#include <string_view>
#include <tuple>
#include <vector>

#include "kernel/bit_count.hpp"
#include "support/fnv.hpp"
#include "support/side_by_side.hpp"

namespace parimonde::kernel::crosscheck {

namespace {

using Kind = RankingGoal::Kind;
using Word = std::uint64_t;

constexpr std::uint64_t kNotYet = std::numeric_limits<std::uint64_t>::max();
constexpr Index kNobody = std::numeric_limits<Index>::max();
constexpr std::size_t kAllWords = std::numeric_limits<std::size_t>::max();
// Building a winner's planes costs about what weighing a few dozen of its pairs without them
// does.
constexpr std::uint32_t kPlanesAfter = 32;
// Past a few hundred pairs weighed (when no pair disrupts anything, every pair is best),
// the rest are weighed winner by winner, which keeps each winner's entries of below_after
// and its planes in use.
constexpr std::size_t kOrdered = 256;

// The possible positions of one component, as the ranking sorts them. The ranking
// breaks ties of (from, to) by the smallest member, but bounds with the same from and to
// add up to the same rows in either order, so the scan needs no more.
struct Bound {
  std::uint64_t from = 0;
  std::uint64_t to = 0;
  std::uint64_t size = 0;
};

bool sorts_before(const Bound& a, const Bound& b) {
  return std::tie(a.from, a.to) < std::tie(b.from, b.to);
}

// One baseline row: its bounds [start, end) in sorted order, of which those before
// `heads_end` start where the row does, and its positions.
struct Row {
  std::size_t start = 0;
  std::size_t heads_end = 0;
  std::size_t end = 0;
  std::uint64_t from = 0;
  std::uint64_t to = 0;
};

// Witness chains as PreferenceGraph::shortest_chain finds them. Its breadth-first search
// from a start sets each candidate's predecessor when it first meets it, whatever the
// target, so one search from a start serves every chain from it.
class Chains {
 public:
  explicit Chains(const PreferenceGraph& g)
      : relations_(g.relations()),
        next_(g.size()),
        seen_(g.size(), 0),
        parent_(g.size()),
        depth_(g.size(), 0) {
    for (const StandingRelation& r : relations_) {
      any_context_ = any_context_ || r.texts.has_context();
      next_[r.first].push_back({r.second, &r});
      if (r.is_tie()) next_[r.second].push_back({r.first, &r});
    }
    for (auto& list : next_) {
      std::stable_sort(list.begin(), list.end(), [&](const Step& x, const Step& y) {
        if (x.to != y.to) return x.to < y.to;
        return relations_.event_id(*x.relation) < relations_.event_id(*y.relation);
      });
    }
  }
  Chains(const Chains&) = delete;
  Chains& operator=(const Chains&) = delete;

  // The number of steps of the chain from `from` down to `to`, 0 when there is none.
  std::uint64_t steps(Index from, Index to) {
    if (from != start_) search(from);
    return seen_[to] == round_ ? depth_[to] : 0;
  }
  // crosscheck::context_span of the chain from `from` down to `to`.
  std::uint64_t span(Index from, Index to) {
    if (from != start_) search(from);
    if (seen_[to] != round_ || from == to) return 0;
    // Without a context anywhere, the span is the number of steps.
    if (!any_context_) return depth_[to];
    contexts_.clear();
    std::uint64_t steps = 0;
    for (Index c = to; c != from; c = parent_[c].first) {
      ++steps;
      if (auto context = relations_.context(*parent_[c].second)) contexts_.push_back(*context);
    }
    if (contexts_.empty()) return steps;
    std::sort(contexts_.begin(), contexts_.end());
    return static_cast<std::uint64_t>(std::unique(contexts_.begin(), contexts_.end()) -
                                      contexts_.begin());
  }

 private:
  struct Step {
    Index to = 0;
    const StandingRelation* relation = nullptr;
  };

  void search(Index from) {
    start_ = from;
    ++round_;
    queue_.clear();
    seen_[from] = round_;
    depth_[from] = 0;
    queue_.push_back(from);
    for (std::size_t head = 0; head < queue_.size(); ++head) {
      const Index v = queue_[head];
      for (const Step& e : next_[v]) {
        if (seen_[e.to] == round_) continue;
        seen_[e.to] = round_;
        parent_[e.to] = {v, e.relation};
        depth_[e.to] = depth_[v] + 1;
        queue_.push_back(e.to);
      }
    }
  }

  const StandingRelations& relations_;
  std::vector<std::vector<Step>> next_;
  std::vector<std::uint32_t> seen_;
  std::vector<std::pair<Index, const StandingRelation*>> parent_;
  std::vector<Index> depth_;  // steps from the start, for the candidates seen
  bool any_context_ = false;
  std::vector<Index> queue_;
  std::vector<std::string_view> contexts_;
  Index start_ = kNobody;
  std::uint32_t round_ = 0;
};

// The number of steps of each witness chain from up to 64 starts at once: the breadth-first
// search of Chains, one bit a start, so that a step is taken for all of them together. A
// chain's span is never more than its steps (and is that number when no relation has a
// context), so most chains never need walking.
class ChainLengths {
 public:
  explicit ChainLengths(const PreferenceGraph& g) : n_(g.size()), first_(g.size() + 1, 0) {
    const StandingRelations& relations = g.relations();
    for (const StandingRelation& r : relations) {
      any_context_ = any_context_ || r.texts.has_context();
      ++first_[r.first + 1];
      if (r.is_tie()) ++first_[r.second + 1];
    }
    for (std::size_t v = 0; v < n_; ++v) first_[v + 1] += first_[v];
    next_.resize(first_[n_]);
    std::vector<std::uint32_t> at(first_.begin(), first_.end() - 1);
    for (const StandingRelation& r : relations) {
      next_[at[r.first]++] = r.second;
      if (r.is_tie()) next_[at[r.second]++] = r.first;
    }
    seen_.assign(n_, 0);
    frontier_.assign(n_, 0);
    reached_.assign(n_, 0);
    need_.assign(n_, 0);
  }

  bool any_context() const { return any_context_; }

  // The search from the k-th start of the next search must reach `to`.
  void need(std::size_t k, Index to) {
    if ((need_[to] & (Word{1} << k)) == 0) ++needed_;
    need_[to] |= Word{1} << k;
  }
  // Searches from `starts` (at most 64, distinct) until every chain needed is found (or to
  // the end, unless `until_needed`), and forgets what was needed.
  void search(std::span<const Index> starts, bool until_needed) {
    if (!until_needed) needed_ = std::numeric_limits<std::size_t>::max();
    reached_at_.clear();
    depth_ends_.assign(1, 0);
    std::fill(seen_.begin(), seen_.end(), 0);
    active_.clear();
    for (std::size_t k = 0; k < starts.size(); ++k) {
      seen_[starts[k]] |= Word{1} << k;
      frontier_[starts[k]] |= Word{1} << k;
      active_.push_back(starts[k]);
    }
    std::sort(active_.begin(), active_.end());
    active_.erase(std::unique(active_.begin(), active_.end()), active_.end());
    for (std::uint32_t depth = 1; !active_.empty() && needed_ > 0; ++depth) {
      for (const Index u : active_) {
        const Word from = frontier_[u];
        for (std::uint32_t e = first_[u]; e < first_[u + 1]; ++e) reached_[next_[e]] |= from;
        frontier_[u] = 0;
      }
      active_.clear();
      for (Index v = 0; v < n_; ++v) {
        const Word fresh = reached_[v] & ~seen_[v];
        reached_[v] = 0;
        if (fresh == 0) continue;
        seen_[v] |= fresh;
        frontier_[v] = fresh;
        active_.push_back(v);
        needed_ -= static_cast<std::size_t>(std::popcount(fresh & need_[v]));
        reached_at_.push_back({v, fresh});
      }
      depth_ends_.push_back(reached_at_.size());
    }
    // What is left of the frontier when the search stops early.
    for (const Index u : active_) frontier_[u] = 0;
    std::fill(need_.begin(), need_.end(), 0);
    needed_ = 0;
  }
  // The most steps of a chain the last search found.
  std::uint32_t deepest() const { return static_cast<std::uint32_t>(depth_ends_.size() - 1); }
  // Calls f(k, to) for every candidate `to` that the k-th start of the last search reaches in
  // `depth` steps.
  template <class F>
  void for_each_at(std::uint32_t depth, F&& f) const {
    for (std::size_t e = depth_ends_[depth - 1]; e < depth_ends_[depth]; ++e)
      for (Word b = reached_at_[e].starts; b != 0; b &= b - 1)
        f(static_cast<std::size_t>(std::countr_zero(b)), reached_at_[e].at);
  }

 private:
  std::size_t n_;
  bool any_context_ = false;
  std::vector<std::uint32_t> first_;  // where each candidate's successors start in next_
  std::vector<Index> next_;
  std::vector<Word> seen_, frontier_, reached_, need_;
  std::size_t needed_ = 0;
  std::vector<Index> active_;
  // The starts that first reached a candidate, those of each depth together.
  struct Reached {
    Index at;
    Word starts;
  };
  std::vector<Reached> reached_at_;
  std::vector<std::size_t> depth_ends_;  // where each depth's entries end in reached_at_
};

class Search {
 public:
  // A winner's disruptions are read from bit planes once `planes_after` of them have been
  // weighed, pairs are weighed from the highest ceilings down until about `ordered` of them
  // have been, and at most `threads` threads share the work whatever the decision's size (0:
  // as many as the processor and the decision's size call for).
  Search(const PreferenceGraph& g, const RankingGoal& goal, std::uint32_t planes_after,
         std::size_t ordered, std::size_t threads);
  Search& operator=(const Search&) = delete;

  std::optional<CrossCheck> run();

 private:
  // A helper thread's own search: what it works out for itself (caches, slots, scratch)
  // starts as this one's, and the graph and answered pairs are shared.
  Search(const Search&) = default;

  // A listed pair of the top level that may disrupt something.
  struct Tested {
    Index w, l;
    // The lower of the ceiling and the cap, above 0.
    std::uint64_t bound;
    std::int64_t ceiling;
  };
  // Component pairs of one winner whose losers lie in one word of a row of components.
  struct Run {
    Index w;
    std::uint32_t word;
    Word losers;
  };
  // The listed pairs of a share of the listing, at its own top level: those that may
  // disrupt something and those that cannot (most of them on a large decision, so they are
  // kept as runs of one winner: a share lists each winner's losers in ascending order).
  struct Listed {
    int top = 0;
    std::vector<Tested> tested;
    std::vector<Run> calm;
  };
  // Lists the pairs whose outer component of the listing (see for_each_listed) is in
  // [first, last).
  void list(std::size_t first, std::size_t last, Listed& out);
  // Every share of the listing, on threads where the decision is large enough, joined in
  // listing order at the top level of them all.
  Listed list_all(std::vector<std::unique_ptr<Search>>& helpers);
  // Threads for `units` shares of work: only the caller on a small graph, where starting a
  // thread costs more than its share.
  std::size_t threads_for(std::size_t units) const;
  // Calls work(search, share) for every share below `shares`, each share once: on this
  // search alone with one thread, else on `helpers`, one a thread, made as needed.
  template <class Work>
  void share_out(std::vector<std::unique_ptr<Search>>& helpers, std::size_t threads,
                 std::size_t shares, Work&& work);
  // Candidates in the components of a AND b (rows of wpr_ words), of which only the words
  // [from, to) can hold a bit.
  std::uint64_t weigh(const Word* a, const Word* b, std::size_t from, std::size_t to) const {
    if (from >= to) return 0;
    std::uint64_t total = count_and(a + from, b + from, to - from);
    if (any_heavy_) {
      for (std::size_t k = from; k < to; ++k)
        for (Word h = a[k] & b[k] & heavy_[k]; h != 0; h &= h - 1)
          total += size_[k * 64 + static_cast<std::size_t>(std::countr_zero(h))] - 1;
    }
    return total;
  }
  // Calls f(x) for every component x whose bit `word(k)` gives, ascending, of the words
  // [from, to) (all of them by default).
  template <class W, class F>
  void for_each(W&& word, F&& f, std::size_t from = 0, std::size_t to = kAllWords) const {
    to = std::min(to, wpr_);
    for (std::size_t k = from; k < to; ++k)
      for (Word w = word(k); w != 0; w &= w - 1)
        f(static_cast<Index>(k * 64 + static_cast<std::size_t>(std::countr_zero(w))));
  }
  // A component stands only above smaller numbers, so x's row of those at or below it
  // ends with x's word, and its row of those at or above it starts there.
  static std::size_t word_of(Index x) { return x / 64; }
  // The words [first, last) of x's incomparable row outside which it is zero.
  std::pair<std::size_t, std::size_t> unknown_words(Index x) {
    const auto [first, last] = unknown_words_[x];
    if (first > last) return work_out_unknown_words(x);
    return {first, last};
  }
  std::pair<std::size_t, std::size_t> work_out_unknown_words(Index x);
  // Rows of components that take part in some relation; the others stand alone.
  const Word* at_least(Index x) const { return g_.reachability().at_least.row(x).data(); }
  const Word* at_most(Index x) const { return g_.reachability().at_most.row(x).data(); }
  const Word* incomparable(Index x) const { return g_.reachability().incomparable.row(x).data(); }
  // Whether the contrary answer moves x's bound: x joins the merged component, or is newly
  // above or below. One standing alone is never in either cone.
  bool moves(Index w, Index l, Index x) const {
    const Reachability& r = g_.reachability();
    if (!r.holds(x)) return false;
    const bool up = r.at_most.test(l, x);
    const bool down = r.at_least.test(w, x);
    return (up && (down || r.incomparable.test(w, x))) || (down && r.incomparable.test(l, x));
  }
  // The bits of those that move in word k.
  Word moving(Index w, Index l, std::size_t k) const {
    const Word up = at_most(l)[k];
    const Word down = at_least(w)[k];
    return (up & (down | incomparable(w)[k])) | (down & incomparable(l)[k]);
  }

  // take(w, l) for each component pair w above l that holds an inferred candidate pair and
  // passes the goal's test, those of one winner together, of which the outer component (the
  // loser for pick one, the near one for shortlist, the winner for rank all) is in [first,
  // last).
  template <class F>
  void for_each_listed(F&& take, std::size_t first, std::size_t last) const;
  bool has_inferred_pair(Index w, Index l) const;
  // The number of candidates of the pair's merged component, as merged_size_.
  void merge(Index w, Index l);
  // Candidates below y (newly above for w) once the contrary answer joins w's component
  // to l's.
  std::uint64_t below_after(Index w, Index y);
  struct Slot;
  // w's slot of below_after entries; a winner without one takes the slot used longest ago.
  Slot& slot_for(Index w);
  std::uint64_t below_after(Slot& slot, Index w, Index y);
  // Size times candidates below, summed over l and every component above it.
  std::uint64_t held_from(Index l) {
    return held_from_[l] != kNotYet ? held_from_[l] : work_out_held_from(l);
  }
  std::uint64_t work_out_held_from(Index l);
  // Never below the disruption of the pair, and cheap. Needs merge(w, l).
  std::int64_t ceiling(Index w, Index l);
  // Never below the disruption either, and cheaper still, though it is mostly the lower
  // one on large decisions. Needs merge(w, l).
  std::int64_t cap(Index w, Index l) const;
  // The disruption, from the pair's ceiling, when it is at least `wanted` (at least 1);
  // otherwise 0 or the disruption.
  std::uint64_t disruption(Index w, Index l, std::int64_t ceiling, std::uint64_t wanted);
  // Whether the contrary answer changes what the goal depends on. Needs merge(w, l).
  bool decisive(Index w, Index l);
  // The ends, at most `limit`, of the contrary ranking's rows from w's row on, in order.
  // Needs merge(w, l).
  void row_ends(Index w, Index l, std::uint64_t limit);
  // The pair of the widest span among the inferred candidate pairs of the component pairs
  // of `best` and `runs`.
  std::optional<CrossCheck> choose(const std::vector<std::pair<Index, Index>>& best,
                                   std::span<const Run> runs);
  // The components of a row's heads (its bounds that start where it does) that reach past
  // `limit`, as bits in the words [first, last); the few of them with the fewest candidates
  // below, the likeliest to be unknown to a loser; and the last one found unmoved.
  struct Heads {
    std::uint64_t limit = kNotYet;
    bool alone = false;  // one of them stands alone, so has no bit and never moves
    std::size_t first = 0;
    std::size_t last = 0;
    std::vector<Word> bits;
    std::vector<Index> likeliest;
    Index unmoved = kNobody;
  };
  Heads& heads_past(std::size_t row, std::uint64_t limit);

  const PreferenceGraph& g_;
  RankingGoal goal_;
  std::uint32_t planes_after_;
  std::size_t ordered_;
  std::size_t threads_;
  std::uint64_t n_ = 0;
  std::size_t wpr_ = 0;
  // Whether a preference is recorded between a member of component x and one of y.
  bool answered(Index x, Index y) const {
    if (size_[x] == 1 && size_[y] == 1) {
      const Index a = g_.members()[x][0];
      const Index b = g_.members()[y][0];
      return g_.preference_pairs().contains(std::min(a, b), std::max(a, b));
    }
    return heavy_answered_->contains(std::min(x, y), std::max(x, y));
  }
  // The answered component pairs with a component of two candidates or more in them; the
  // graph's own pairs answer the rest, so that a search builds nothing of the n x n size.
  std::shared_ptr<const PairSet> heavy_answered_;
  std::vector<std::uint64_t> size_;
  std::vector<Word> heavy_;  // components of two candidates or more
  std::vector<Word> all_components_;
  bool any_heavy_ = false;
  std::vector<Bound> bounds_;        // sorted as the ranking sorts them
  std::vector<Index> component_at_;  // the component of each bound
  std::vector<Row> rows_;
  std::vector<std::size_t> row_of_;  // by component
  std::vector<Index> tops_;          // the components with nothing above them, ascending
  bool cyclic_ = false;
  bool settled_best_ = false;       // pick one: the first row is one unconflicted component
  std::uint64_t cut_within_k_ = 0;  // shortlist: the last baseline row end at most k

  std::vector<std::uint64_t> held_from_;  // kNotYet until worked out
  // Bit planes of every component's size times candidates below (plane j holds bit j of
  // each), once a first held_from is asked.
  std::vector<Word> held_planes_;
  std::size_t held_plane_count_ = 0;
  // unknown_words of each component; first > last until worked out.
  std::vector<std::pair<std::uint32_t, std::uint32_t>> unknown_words_;
  // below_after for the few winners in use at a time, one slot each; the slot used
  // longest ago is given to a new winner. An entry counts only under its slot's round.
  struct Slot {
    Index w = kNobody;
    std::uint32_t round = 0;
    std::uint64_t used = 0;
    std::vector<std::uint32_t> entry_round;
    std::vector<std::uint64_t> value;
    // Once the winner has had a few disruptions weighed: for every component y unknown to
    // it, what y's term of the disruption is, as bit planes (plane j holds bit j of each),
    // so that a disruption is a few population counts of one row.
    std::uint32_t weighed = 0;
    bool has_planes = false;
    std::size_t plane_count = 0;
    std::vector<Word> planes;
  };
  // The disruption terms of every component unknown to w, as the slot's planes.
  void build_planes(Slot& slot, Index w);
  std::array<Slot, 8> slots_;
  std::uint64_t uses_ = 0;
  std::uint64_t merged_size_ = 0;
  std::vector<Heads> heads_;  // by row, for the limit last asked
  std::vector<Bound> moved_;
  std::vector<std::uint64_t> ends_;
};

Search::Search(const PreferenceGraph& g, const RankingGoal& goal, std::uint32_t planes_after,
               std::size_t ordered, std::size_t threads)
    : g_(g),
      goal_(goal),
      planes_after_(planes_after),
      ordered_(ordered),
      threads_(threads),
      n_(g.size()),
      wpr_(g.reachability().at_least.words_per_row()) {
  const std::size_t c = g.component_count();
  std::vector<IndexPair> heavy_answered;
  std::size_t rows = 0;
  for (const auto& [i, j] : g.preference_pairs()) {
    const Index x = static_cast<Index>(g.component()[i]);
    const Index y = static_cast<Index>(g.component()[j]);
    if (g.component_size()[x] == 1 && g.component_size()[y] == 1) continue;
    heavy_answered.emplace_back(std::min(x, y), std::max(x, y));
    rows = std::max<std::size_t>(rows, std::min(x, y) + 1);
  }
  heavy_answered_ = std::make_shared<const PairSet>(rows, std::move(heavy_answered));
  size_.resize(c);
  heavy_.assign(wpr_, 0);
  all_components_.assign(wpr_, 0);
  // Only components with rows can be losers; one of two candidates or more has rows.
  for (std::size_t x = 0; x < g.reachability().related; ++x)
    all_components_[x / 64] |= Word{1} << (x % 64);
  for (std::size_t x = 0; x < c; ++x) {
    size_[x] = g.component_size()[x];
    if (size_[x] > 1) {
      heavy_[x / 64] |= Word{1} << (x % 64);
      any_heavy_ = true;
    }
  }
  for (const GroupBounds& b : group_bounds(g)) {
    bounds_.push_back({b.from, b.to, b.size});
    component_at_.push_back(static_cast<Index>(b.component));
  }
  // The ranking's own scan.
  row_of_.assign(c, 0);
  std::uint64_t position = 1;
  for (std::size_t start = 0; start < bounds_.size();) {
    std::uint64_t reach = bounds_[start].to;
    std::uint64_t size = bounds_[start].size;
    std::size_t end = start + 1;
    while (end < bounds_.size() && bounds_[end].from <= reach) {
      reach = std::max(reach, bounds_[end].to);
      size += bounds_[end].size;
      ++end;
    }
    std::size_t heads_end = start;
    while (heads_end < end && bounds_[heads_end].from == bounds_[start].from) ++heads_end;
    for (std::size_t k = start; k < end; ++k) row_of_[component_at_[k]] = rows_.size();
    rows_.push_back({start, heads_end, end, position, position + size - 1});
    position += size;
    start = end;
  }
  // One standing alone is above nothing, so it is nobody's winner.
  for (std::size_t x = 0; x < g.reachability().related; ++x)
    if (g.above_count()[x] == 0) tops_.push_back(static_cast<Index>(x));
  cyclic_ = !g.conflicts().empty();
  if (!rows_.empty() && rows_[0].end - rows_[0].start == 1)
    settled_best_ = !g.component_conflicted()[component_at_[0]];
  for (const Row& r : rows_)
    if (r.to <= goal.k) cut_within_k_ = r.to;
  held_from_.assign(c, kNotYet);
  unknown_words_.assign(c, {1, 0});
  heads_.resize(rows_.size());
}

bool Search::has_inferred_pair(Index w, Index l) const {
  if (!answered(w, l)) return true;
  if (size_[w] == 1 && size_[l] == 1) return false;
  for (Index a : g_.members()[w]) {
    for (Index b : g_.members()[l]) {
      if (!g_.preference_pairs().contains(std::min(a, b), std::max(a, b))) return true;
    }
  }
  return false;
}

template <class F>
void Search::for_each_listed(F&& f, std::size_t first, std::size_t last) const {
  const auto& above = g_.above_count();
  // One standing alone is above or below nothing.
  const std::size_t c = g_.reachability().related;
  auto take = [&](std::size_t w, std::size_t l) {
    if (has_inferred_pair(static_cast<Index>(w), static_cast<Index>(l)))
      f(static_cast<Index>(w), static_cast<Index>(l));
  };
  switch (goal_.kind) {
    case Kind::PickOne: {
      // The winners are those with nothing above them; each takes the losers of the share
      // below it, which lie in one word when the share does.
      for (std::size_t k = first / 64; k * 64 < last; ++k) {
        const std::size_t from = std::max(first, k * 64);
        const std::size_t to = std::min(last, k * 64 + 64);
        const Word share = (to - from == 64 ? ~Word{0} : ((Word{1} << (to - from)) - 1))
                           << (from % 64);
        for (const Index x : tops_) {
          if (word_of(x) < k) continue;
          Word losers = at_least(x)[k] & share;
          if (word_of(x) == k) losers &= ~(Word{1} << (x % 64));
          for (; losers != 0; losers &= losers - 1)
            take(x, static_cast<std::size_t>(k * 64 +
                                             static_cast<std::size_t>(std::countr_zero(losers))));
        }
      }
      break;
    }
    case Kind::Shortlist: {
      const auto near = [&](std::size_t x) {
        return above[x] <= goal_.k && above[x] + size_[x] + 1 >= goal_.k;
      };
      for (std::size_t x = first; x < last; ++x) {
        if (!near(x)) continue;
        g_.reachability().reach.for_each_in_row(x, [&](std::size_t y) { take(x, y); });
        g_.reachability().at_most.for_each_in_row(x, [&](std::size_t y) {
          if (y != x && !near(y)) take(y, x);
        });
      }
      break;
    }
    case Kind::RankAll: {
      // A component below x has a larger above count, so only the next two counts up can
      // hold a pair within two of each other.
      std::vector<std::vector<Index>> by_above(n_ + 1);
      for (std::size_t x = 0; x < c; ++x) by_above[above[x]].push_back(static_cast<Index>(x));
      for (std::size_t x = first; x < last; ++x) {
        for (std::uint64_t a = above[x] + 1; a <= above[x] + 2 && a <= n_; ++a) {
          for (Index y : by_above[a])
            if (g_.reachability().reach.test(x, y)) take(x, y);
        }
      }
      break;
    }
    case Kind::Explore:
      break;
  }
}

// The words [first, last) of the n words at `row` outside which all are zero.
std::pair<std::size_t, std::size_t> nonzero_words(const Word* row, std::size_t n) {
  std::size_t first = 0;
  std::size_t last = n;
  while (first < last && row[first] == 0) ++first;
  while (last > first && row[last - 1] == 0) --last;
  return {first, last};
}

std::pair<std::size_t, std::size_t> Search::work_out_unknown_words(Index x) {
  const auto [first, last] = nonzero_words(incomparable(x), wpr_);
  unknown_words_[x] = {static_cast<std::uint32_t>(first), static_cast<std::uint32_t>(last)};
  return {first, last};
}

void Search::merge(Index w, Index l) {
  // The components from w down to l lie in the words from l's to w's. Those at or above l
  // are the ones above w, those from w down to l and those above l unknown to w, so when
  // w has few unknowns they are the cheaper count.
  const std::size_t from = word_of(l);
  const std::size_t to = word_of(w) + 1;
  const auto [unknown_from, unknown_to] = unknown_words(w);
  const std::size_t from_unknown = std::max(from, unknown_from);
  if (unknown_to < to - from + from_unknown) {
    const auto& above = g_.above_count();
    merged_size_ = above[l] + size_[l] - above[w] -
                   weigh(at_most(l), incomparable(w), from_unknown, unknown_to);
  } else {
    merged_size_ = weigh(at_least(w), at_most(l), from, to);
  }
}

std::uint64_t Search::below_after(Index w, Index y) { return below_after(slot_for(w), w, y); }

Search::Slot& Search::slot_for(Index w) {
  Slot* slot = &slots_[0];
  for (Slot& s : slots_) {
    if (s.w == w) {
      slot = &s;
      break;
    }
    if (s.used < slot->used) slot = &s;
  }
  if (slot->w != w) {
    slot->w = w;
    ++slot->round;
    slot->weighed = 0;
    slot->has_planes = false;
    if (slot->value.empty()) {
      slot->entry_round.assign(g_.component_count(), 0);
      slot->value.resize(g_.component_count());
    }
  }
  slot->used = ++uses_;
  return *slot;
}

std::uint64_t Search::below_after(Slot& slot, Index w, Index y) {
  if (slot.entry_round[y] != slot.round) {
    const Word* down = at_least(w);
    const Word* unknown = incomparable(y);
    // What w and its components below add: all of them are unknown to y.
    slot.value[y] = g_.below_count()[y] + weigh(down, unknown, 0, word_of(w) + 1);
    slot.entry_round[y] = slot.round;
  }
  return slot.value[y];
}

std::uint64_t Search::work_out_held_from(Index l) {
  if (held_planes_.empty()) {
    // One standing alone holds nothing below it.
    const std::size_t c = g_.reachability().related;
    std::uint64_t most = 0;
    for (std::size_t x = 0; x < c; ++x) most = std::max(most, size_[x] * g_.below_count()[x]);
    held_plane_count_ = static_cast<std::size_t>(std::bit_width(most));
    held_planes_.assign(std::max<std::size_t>(held_plane_count_, 1) * wpr_, 0);
    for (std::size_t x = 0; x < c; ++x) {
      for (std::uint64_t t = size_[x] * g_.below_count()[x]; t != 0; t &= t - 1)
        held_planes_[static_cast<std::size_t>(std::countr_zero(t)) * wpr_ + x / 64] |= Word{1}
                                                                                       << (x % 64);
    }
  }
  const std::size_t from = word_of(l);
  held_from_[l] = weighted_count_and(held_planes_.data() + from, wpr_, held_plane_count_,
                                     at_most(l) + from, wpr_ - from);
  return held_from_[l];
}

std::int64_t Search::ceiling(Index w, Index l) {
  const auto& above = g_.above_count();
  const auto& below = g_.below_count();
  // What the merged component's parts hold below them: l and all above it, less what
  // stands above w and less the newly-above components, which come off again with what
  // they hold afterwards; here each of them as holding only w and what is below it.
  std::int64_t lost = static_cast<std::int64_t>(held_from(l)) -
                      static_cast<std::int64_t>(held_from(w) - size_[w] * below[w]);
  const std::uint64_t newly_above = above[l] + size_[l] - merged_size_ - above[w];
  lost -= static_cast<std::int64_t>(newly_above * (below[w] + size_[w]));
  // What the merged component holds below it afterwards.
  const std::uint64_t below_merged = below[w] - (merged_size_ - size_[w]);
  lost -= static_cast<std::int64_t>(merged_size_ * below_merged);
  return lost + (cyclic_ ? 0 : 1);
}

std::int64_t Search::cap(Index w, Index l) const {
  // The merged component's candidates lose at most every pair they form with one another
  // outside w's and l's own components (pairs within a component are never ordered). Every
  // newly-above component then stands above all of w's candidates, and l's candidates above
  // every newly-below one: pairs unknown before, so gained.
  const auto pairs = [](std::uint64_t k) { return static_cast<std::int64_t>(k * (k - 1) / 2); };
  const auto& above = g_.above_count();
  const auto& below = g_.below_count();
  const std::uint64_t newly_above = above[l] + size_[l] - merged_size_ - above[w];
  const std::uint64_t newly_below = below[w] + size_[w] - merged_size_ - below[l];
  return pairs(merged_size_) - pairs(size_[w]) - pairs(size_[l]) -
         static_cast<std::int64_t>(newly_above * size_[w] + newly_below * size_[l]) +
         (cyclic_ ? 0 : 1);
}

std::uint64_t Search::disruption(Index w, Index l, std::int64_t ceiling, std::uint64_t wanted) {
  const std::uint64_t under_w = g_.below_count()[w] + size_[w];
  const Word* up = at_most(l);
  const Word* unknown = incomparable(w);
  Slot& slot = slot_for(w);
  // Newly above: l's up row meets w's unknowns only in these words.
  const auto [unknown_from, unknown_to] = unknown_words(w);
  const std::size_t from = std::max(word_of(l), unknown_from);
  // A winner weighed against many losers pays once for the terms of every component
  // unknown to it; the others add up only the terms of the pair's newly-above components.
  if (!slot.has_planes && ++slot.weighed >= planes_after_) build_planes(slot, w);
  if (slot.has_planes) {
    // The planes hold terms of components unknown to w only, so the row of l and every
    // component above it picks out exactly the newly-above ones.
    if (from < unknown_to) {
      ceiling -= static_cast<std::int64_t>(weighted_count_and(
          slot.planes.data() + from, wpr_, slot.plane_count, up + from, unknown_to - from));
    }
  } else {
    // Every term is at least 0, so once what is left falls below `wanted` the rest cannot
    // bring it back.
    const auto stop = static_cast<std::int64_t>(wanted);
    for (std::size_t k = from; k < unknown_to && ceiling >= stop; ++k) {
      for (Word bits = up[k] & unknown[k]; bits != 0 && ceiling >= stop; bits &= bits - 1) {
        const auto y =
            static_cast<Index>(k * 64 + static_cast<std::size_t>(std::countr_zero(bits)));
        ceiling -= static_cast<std::int64_t>(size_[y] * (below_after(slot, w, y) - under_w));
      }
    }
    if (ceiling < stop) return 0;
  }
  return ceiling > 0 ? static_cast<std::uint64_t>(ceiling) : 0;
}

void Search::build_planes(Slot& slot, Index w) {
  const std::uint64_t under_w = g_.below_count()[w] + size_[w];
  std::vector<std::pair<Index, std::uint64_t>> terms;
  std::uint64_t most = 0;
  const auto [unknown_from, unknown_to] = unknown_words(w);
  for_each([&](std::size_t k) { return incomparable(w)[k]; },
           [&](Index y) {
             // Everything at or below w ends up below y, so the term is never negative.
             const std::uint64_t term = size_[y] * (below_after(slot, w, y) - under_w);
             terms.emplace_back(y, term);
             most = std::max(most, term);
           },
           unknown_from, unknown_to);
  slot.plane_count = static_cast<std::size_t>(std::bit_width(most));
  slot.planes.assign(slot.plane_count * wpr_, 0);
  for (const auto& [y, term] : terms) {
    for (std::uint64_t t = term; t != 0; t &= t - 1)
      slot.planes[static_cast<std::size_t>(std::countr_zero(t)) * wpr_ + y / 64] |= Word{1}
                                                                                    << (y % 64);
  }
  slot.has_planes = true;
}

bool Search::decisive(Index w, Index l) {
  // A settled best is the only component with nothing above it, so it is the winner of
  // every listed pair, and it is lost to the merged component, which comes first and is
  // conflicted.
  if (goal_.kind == Kind::PickOne) return settled_best_;
  const Row& first = rows_[row_of_[w]];
  const Row& last = rows_[row_of_[l]];
  switch (goal_.kind) {
    case Kind::PickOne:
      break;
    case Kind::RankAll:
      // Rows between w's and l's join; one row holding both stays whole or splits.
      if (&first != &last) return true;
      row_ends(w, l, last.to - 1);
      return !ends_.empty();
    case Kind::Shortlist: {
      // The sure set is what stands before the last cut at most k; only cuts inside the
      // rows from w's to l's can change.
      if (first.from > goal_.k || last.to <= goal_.k) return false;
      row_ends(w, l, goal_.k);
      const std::uint64_t cut = ends_.empty() ? first.from - 1 : ends_.back();
      return cut != cut_within_k_;
    }
    case Kind::Explore:
      break;
  }
  return false;
}

Search::Heads& Search::heads_past(std::size_t row, std::uint64_t limit) {
  Heads& heads = heads_[row];
  if (heads.limit != limit) {
    heads.limit = limit;
    heads.alone = false;
    heads.bits.assign(wpr_, 0);
    heads.likeliest.clear();
    heads.unmoved = kNobody;
    const Row& r = rows_[row];
    // The heads are sorted by where they end.
    for (std::size_t b = r.heads_end; b-- > r.start && bounds_[b].to > limit;) {
      if (!g_.reachability().holds(component_at_[b])) {
        heads.alone = true;
        continue;
      }
      heads.bits[component_at_[b] / 64] |= Word{1} << (component_at_[b] % 64);
      heads.likeliest.push_back(component_at_[b]);
    }
    std::tie(heads.first, heads.last) = nonzero_words(heads.bits.data(), wpr_);
    constexpr std::size_t kLikeliest = 8;
    const auto fewer_below = [&](Index a, Index b) {
      return std::pair(g_.below_count()[a], a) < std::pair(g_.below_count()[b], b);
    };
    const std::size_t kept = std::min(kLikeliest, heads.likeliest.size());
    std::partial_sort(heads.likeliest.begin(), heads.likeliest.begin() + kept,
                      heads.likeliest.end(), fewer_below);
    heads.likeliest.resize(kept);
  }
  return heads;
}

void Search::row_ends(Index w, Index l, std::uint64_t limit) {
  ends_.clear();
  // Every bound starts at or after the first row's start, so a bound starting there that
  // nothing moves is in the first row, which then reaches as far as that bound.
  // Most pairs are settled here by one unmoved head; the one found last, or one of those
  // with the fewest below them, mostly is one before any word is read.
  Heads& heads = heads_past(row_of_[w], limit);
  if (heads.alone) return;
  if (heads.unmoved != kNobody && !moves(w, l, heads.unmoved)) return;
  for (const Index h : heads.likeliest) {
    if (!moves(w, l, h)) {
      heads.unmoved = h;
      return;
    }
  }
  for (std::size_t k = heads.first; k < heads.last; ++k) {
    if (const Word unmoved = heads.bits[k] & ~moving(w, l, k); unmoved != 0) {
      heads.unmoved =
          static_cast<Index>(k * 64 + static_cast<std::size_t>(std::countr_zero(unmoved)));
      return;
    }
  }

  // A bound that starts after `limit` can neither join a row that ends by then nor start
  // one, so only earlier ones are placed, and a moved bound never starts before its
  // baseline one.
  const auto& above = g_.above_count();
  const auto& below = g_.below_count();
  moved_.clear();
  moved_.push_back({above[l] - (merged_size_ - size_[l]) + 1,
                    n_ - (below[w] - (merged_size_ - size_[w])), merged_size_});
  const Word* up_l = at_most(l);
  const Word* down_w = at_least(w);
  const Word* unknown_to_w = incomparable(w);
  const Word* unknown_to_l = incomparable(l);
  const auto [unknown_from, unknown_to] = unknown_words(w);
  for_each(
      [&](std::size_t k) { return down_w[k] & unknown_to_l[k]; },
      [&](Index z) {
        if (above[z] >= limit) return;
        const Word* unknown = incomparable(z);
        // l and all above it now stand above z; those it had not are unknown to it.
        const std::uint64_t gained = weigh(up_l, unknown, word_of(l), wpr_);
        moved_.push_back({above[z] + gained + 1, n_ - below[z], size_[z]});
      },
      0, word_of(w) + 1);
  for_each(
      [&](std::size_t k) { return up_l[k] & unknown_to_w[k]; },
      [&](Index y) {
        if (above[y] >= limit) return;
        moved_.push_back({above[y] + 1, n_ - below_after(w, y), size_[y]});
      },
      std::max(word_of(l), unknown_from), unknown_to);
  std::sort(moved_.begin(), moved_.end(), sorts_before);

  // The unmoved bounds keep their baseline order; the moved ones are merged in as the
  // ranking's sort would place them.
  const Row& first = rows_[row_of_[w]];
  const Row& last = rows_[row_of_[l]];
  const auto is_moved = [&](std::size_t bound) { return moves(w, l, component_at_[bound]); };
  std::size_t kept = first.start;
  std::size_t next_moved = 0;
  const auto skip_moved = [&] {
    while (kept < last.end && is_moved(kept)) ++kept;
  };
  skip_moved();
  const auto has_next = [&] { return kept < last.end || next_moved < moved_.size(); };
  const auto kept_first = [&] {
    if (kept >= last.end) return false;
    return next_moved >= moved_.size() || sorts_before(bounds_[kept], moved_[next_moved]);
  };
  const auto peek = [&]() -> const Bound& {
    return kept_first() ? bounds_[kept] : moved_[next_moved];
  };
  const auto pop = [&] {
    if (!kept_first()) return moved_[next_moved++];
    const Bound b = bounds_[kept++];
    skip_moved();
    return b;
  };

  std::uint64_t position = first.from;
  while (has_next() && position <= limit) {
    const Bound head = pop();
    std::uint64_t reach = head.to;
    std::uint64_t size = head.size;
    while (reach <= limit && has_next() && peek().from <= reach) {
      const Bound b = pop();
      reach = std::max(reach, b.to);
      size += b.size;
    }
    // A row ends where its reach does, so one that reaches past the limit ends past it.
    if (reach > limit) break;
    position += size;
    ends_.push_back(position - 1);
  }
}

std::optional<CrossCheck> Search::choose(const std::vector<std::pair<Index, Index>>& best,
                                         std::span<const Run> runs) {
  // Each winner component's losers, as a row of components.
  const std::size_t c = g_.component_count();
  constexpr std::size_t kNoRow = std::numeric_limits<std::size_t>::max();
  std::vector<std::size_t> row_of_winner(c, kNoRow);
  for (const auto& [w, l] : best) row_of_winner[w] = 0;
  for (const Run& run : runs) row_of_winner[run.w] = 0;
  std::vector<Index> winner_components;
  for (std::size_t w = 0; w < c; ++w) {
    if (row_of_winner[w] == kNoRow) continue;
    row_of_winner[w] = winner_components.size();
    winner_components.push_back(static_cast<Index>(w));
  }
  std::vector<Word> losers_of(winner_components.size() * wpr_, 0);
  for (const auto& [w, l] : best)
    losers_of[row_of_winner[w] * wpr_ + l / 64] |= Word{1} << (l % 64);
  for (const Run& run : runs) losers_of[row_of_winner[run.w] * wpr_ + run.word] |= run.losers;
  const auto losers_row = [&](Index w) { return losers_of.data() + row_of_winner[w] * wpr_; };
  // Whether b is a loser of winner a (of component w) with an inferred pair.
  const auto is_loser = [&](Index w, Index a, Index b) {
    const Index l = static_cast<Index>(g_.component()[b]);
    if (!g_.reachability().holds(l)) return false;
    if ((losers_row(w)[l / 64] & (Word{1} << (l % 64))) == 0) return false;
    return !answered(w, l) ||
           !g_.preference_pairs().contains(std::min(a, b), std::max(a, b));
  };
  // Calls f(b) for every loser b of winner a (of component w) whose pair is inferred.
  const auto for_each_loser = [&](Index w, Index a, auto&& f) {
    const Word* row = losers_row(w);
    for_each([&](std::size_t k) { return row[k]; },
             [&](Index l) {
               // Without an answer between the two components, every pair of them is
               // inferred.
               const bool joined = answered(w, l);
               for (Index b : g_.members()[l])
                 if (!joined || !g_.preference_pairs().contains(std::min(a, b), std::max(a, b)))
                   f(b);
             });
  };
  // The widest context span, then the smallest pair hash, then the smallest indices.
  const auto& ids = g_.candidates();
  using Key = std::tuple<std::uint64_t, std::uint64_t, Index, Index>;  // ~span, hash, i, j
  const auto offer = [&](std::optional<Key>& chosen, std::uint64_t span, Index a, Index b) {
    // The hash only for a pair as wide as the widest so far.
    if (chosen && span < ~std::get<0>(*chosen)) return;
    const Index i = std::min(a, b);
    const Index j = std::max(a, b);
    const Key key{~span, support::pair_hash(ids[i].view(), ids[j].view()), i, j};
    if (!chosen || key < *chosen) chosen = key;
  };
  // Each candidate winner with the most steps of its chains.
  struct Winner {
    Index at, component;
    std::uint64_t most = 0;
  };
  const bool any_context = std::ranges::any_of(
      g_.relations(), [](const StandingRelation& r) { return r.texts.has_context(); });
  std::vector<Winner> winners;
  for (const Index w : winner_components)
    for (Index a : g_.members()[w]) winners.push_back({a, w});
  // The candidates among each winner component's losers.
  std::vector<std::uint64_t> losers_within(winner_components.size());
  for (std::size_t r = 0; r < winner_components.size(); ++r)
    losers_within[r] = weigh(losers_of.data() + r * wpr_, all_components_.data(), 0, wpr_);
  // A span is never more than its chain's steps, and is that number when no relation has a
  // context: the steps are counted for 64 winners at once. Batches go to threads, each
  // keeping the best pair it was offered; the best of those is the best of all, as a thread
  // passes over only pairs worse than its own best.
  const std::size_t batches = (winners.size() + 63) / 64;
  const std::size_t threads = threads_for(batches);
  std::vector<std::optional<Key>> chosen_by(threads);
  std::atomic<std::size_t> next_batch{0};
  support::side_by_side(threads, [&](std::size_t slot) {
    ChainLengths lengths(g_);
    std::optional<Key>& mine = chosen_by[slot];
    std::vector<Index> batch;
    for (std::size_t b; (b = next_batch.fetch_add(1)) < batches;) {
      const std::size_t first = b * 64;
      const std::size_t last = std::min(winners.size(), first + 64);
      batch.clear();
      // Searches that must reach most candidates anyway are not told where to stop.
      std::size_t losers = 0;
      for (std::size_t k = first; k < last; ++k)
        losers += losers_within[row_of_winner[winners[k].component]];
      for (std::size_t k = first; k < last; ++k) {
        batch.push_back(winners[k].at);
        if (losers < g_.size())
          for_each_loser(winners[k].component, winners[k].at,
                         [&](Index b) { lengths.need(k - first, b); });
      }
      lengths.search(batch, losers < g_.size());
      // From the longest chains down. Without a context anywhere a span is its steps, so the
      // first depth holding a loser decides; otherwise each winner's longest chain to a
      // loser is what its spans can reach.
      for (std::uint32_t depth = lengths.deepest(); depth > 0; --depth) {
        if (!any_context && mine && depth < ~std::get<0>(*mine)) break;
        lengths.for_each_at(depth, [&](std::size_t k, Index b) {
          Winner& winner = winners[first + k];
          if (any_context && winner.most != 0) return;
          if (!is_loser(winner.component, winner.at, b)) return;
          if (any_context)
            winner.most = depth;
          else
            offer(mine, depth, winner.at, b);
        });
      }
    }
  });
  std::optional<Key> chosen;
  for (const std::optional<Key>& one : chosen_by)
    if (one && (!chosen || *one < *chosen)) chosen = one;
  if (any_context) {
    // Only chains of as many steps as the widest span found are walked.
    std::sort(winners.begin(), winners.end(),
              [](const Winner& a, const Winner& b) { return a.most > b.most; });
    Chains chains(g_);
    for (const Winner& winner : winners) {
      if (chosen && winner.most < ~std::get<0>(*chosen)) break;
      for_each_loser(winner.component, winner.at, [&](Index b) {
        if (chosen && chains.steps(winner.at, b) < ~std::get<0>(*chosen)) return;
        offer(chosen, chains.span(winner.at, b), winner.at, b);
      });
    }
  }
  if (!chosen) return std::nullopt;
  return CrossCheck{ids[std::get<2>(*chosen)], ids[std::get<3>(*chosen)]};
}

void Search::list(std::size_t first, std::size_t last, Listed& out) {
  std::vector<Tested>& tested = out.tested;
  std::vector<Run>& calm = out.calm;
  int& top = out.top;
  for_each_listed(
      [&](Index w, Index l) {
        merge(w, l);
        const int level = decisive(w, l) ? 2 : cyclic_ ? 0 : 1;
        if (level == 0 || level < top) return;
        if (level > top) {
          top = level;
          tested.clear();
          calm.clear();
        }
        // The cap first: it needs nothing worked out for the loser.
        const std::int64_t capped = cap(w, l);
        const std::int64_t c = capped > 0 ? ceiling(w, l) : 0;
        const std::int64_t b = std::min(c, capped);
        if (b <= 0) {
          const Word bit = Word{1} << (l % 64);
          if (!calm.empty() && calm.back().w == w && calm.back().word == word_of(l))
            calm.back().losers |= bit;
          else
            calm.push_back({w, static_cast<std::uint32_t>(word_of(l)), bit});
          return;
        }
        tested.push_back({w, l, static_cast<std::uint64_t>(b), c});
      },
      first, last);
}

std::size_t Search::threads_for(std::size_t units) const {
  constexpr std::size_t kFewestComponents = 2048;
  if (threads_ != 0) return std::clamp<std::size_t>(units, 1, threads_);
  if (g_.component_count() < kFewestComponents) return 1;
  return support::threads_for(units);
}

// Each share is listed by one thread into its own entry, and the entries are joined in
// share order keeping only the highest level among them, so the lists are those one sweep
// in listing order gives: a sweep keeps exactly the pairs of its highest level, in order.
template <class Work>
void Search::share_out(std::vector<std::unique_ptr<Search>>& helpers, std::size_t threads,
                       std::size_t shares, Work&& work) {
  if (threads <= 1) {
    for (std::size_t k = 0; k < shares; ++k) work(*this, k);
    return;
  }
  // Each thread works on a copy of its own, made on that thread and kept for the next
  // shares; this search is only read meanwhile.
  if (helpers.size() < threads) helpers.resize(threads);
  std::atomic<std::size_t> next{0};
  support::side_by_side(threads, [&](std::size_t slot) {
    if (!helpers[slot]) helpers[slot].reset(new Search(*this));
    for (std::size_t k; (k = next.fetch_add(1)) < shares;) work(*helpers[slot], k);
  });
}

Search::Listed Search::list_all(std::vector<std::unique_ptr<Search>>& helpers) {
  // Those standing alone take part in no listed pair.
  const std::size_t c = g_.reachability().related;
  // Shares of the listing's outer components: runs of losers for pick one, each near
  // component alone for shortlist (a few of them hold all its pairs).
  std::vector<std::pair<std::size_t, std::size_t>> shares;
  switch (goal_.kind) {
    case Kind::PickOne:
      for (std::size_t y = 0; y < c; y += 64) shares.emplace_back(y, std::min(c, y + 64));
      break;
    case Kind::Shortlist:
      for (std::size_t x = 0; x < c; ++x) {
        const std::uint64_t a = g_.above_count()[x];
        if (a <= goal_.k && a + size_[x] + 1 >= goal_.k) shares.emplace_back(x, x + 1);
      }
      break;
    default:
      shares.emplace_back(0, c);
      break;
  }
  const std::size_t threads = threads_for(shares.size());
  std::vector<Listed> listed(shares.size());
  share_out(helpers, threads, shares.size(), [&](Search& search, std::size_t k) {
    search.list(shares[k].first, shares[k].second, listed[k]);
  });
  Listed all;
  for (const Listed& one : listed) all.top = std::max(all.top, one.top);
  if (all.top == 0) return all;
  for (Listed& one : listed) {
    if (one.top != all.top) continue;
    all.tested.insert(all.tested.end(), one.tested.begin(), one.tested.end());
    all.calm.insert(all.calm.end(), one.calm.begin(), one.calm.end());
  }
  return all;
}

std::optional<CrossCheck> Search::run() {
  if (goal_.kind == Kind::Explore) return std::nullopt;
  // Pick one's level is the same for every pair: with no settled best to lose and a
  // status already cyclic, no pair can change anything.
  if (goal_.kind == Kind::PickOne && !settled_best_ && cyclic_) return std::nullopt;
  // Those that cannot disrupt are all best when no pair disrupts anything.
  std::vector<std::unique_ptr<Search>> helpers;
  Listed listed = list_all(helpers);
  std::vector<Tested>& tested = listed.tested;
  const std::vector<Run>& calm = listed.calm;
  // The pair of the highest bound, the first to be weighed.
  std::size_t highest = 0;
  for (std::size_t k = 1; k < tested.size(); ++k)
    if (tested[k].bound > tested[highest].bound) highest = k;
  if (tested.empty()) return calm.empty() ? std::nullopt : choose({}, calm);
  // Pairs are weighed from the highest bounds down, stopping where no bound can reach the
  // best found.
  std::vector<std::pair<Index, Index>> best;
  std::uint64_t most = 0;
  const auto consider = [&](const Tested& t) {
    if (!best.empty() && t.bound < most) return;
    // Only a disruption as large as the most found so far counts.
    const std::uint64_t d = disruption(t.w, t.l, t.ceiling, std::max<std::uint64_t>(most, 1));
    if (best.empty() || d > most) {
      most = d;
      best.clear();
    }
    if (d == most) best.emplace_back(t.w, t.l);
  };
  const auto done = [&] {
    return choose(best, most == 0 ? std::span<const Run>(calm) : std::span<const Run>());
  };
  // The pair of the highest bound is weighed first: what it disrupts is a floor that
  // leaves out every pair whose bound is lower before anything is sorted.
  consider(tested[highest]);
  // The others that reach the floor go into buckets of equal bound ranges by one counting
  // pass, each bucket in listed order. Buckets are taken from the highest down until the
  // best found leaves out all the rest; within one, each pair still checks its own bound.
  constexpr std::uint64_t kBuckets = 1024;
  const std::uint64_t floor = most;
  const std::uint64_t width = (tested[highest].bound - std::min(floor, tested[highest].bound)) / kBuckets + 1;
  const auto waits = [&](std::size_t k) { return k != highest && tested[k].bound >= floor; };
  const auto bucket_of = [&](const Tested& t) { return (t.bound - floor) / width; };
  std::vector<std::uint32_t> starts(kBuckets + 1, 0);
  for (std::size_t k = 0; k < tested.size(); ++k)
    if (waits(k)) ++starts[bucket_of(tested[k]) + 1];
  for (std::size_t b = 0; b < kBuckets; ++b) starts[b + 1] += starts[b];
  std::vector<std::uint32_t> in_buckets(starts[kBuckets]);
  {
    std::vector<std::uint32_t> next(starts.begin(), starts.end() - 1);
    for (std::size_t k = 0; k < tested.size(); ++k)
      if (waits(k)) in_buckets[next[bucket_of(tested[k])]++] = static_cast<std::uint32_t>(k);
  }
  // Where that takes long, the rest follow winner by winner.
  std::size_t left = kBuckets;  // the buckets from `left` on are weighed
  for (std::size_t taken = 0; left > 0 && taken < ordered_;) {
    --left;
    // Every bound of the bucket is below floor + (left + 1) * width.
    if (floor + (left + 1) * width <= most) return done();
    for (std::uint32_t k = starts[left]; k < starts[left + 1]; ++k, ++taken)
      consider(tested[in_buckets[k]]);
  }
  const auto rest = [&](std::size_t k) { return waits(k) && bucket_of(tested[k]) < left; };
  std::vector<std::uint32_t> by_winner(g_.component_count() + 1, 0);
  for (std::size_t k = 0; k < tested.size(); ++k)
    if (rest(k)) ++by_winner[tested[k].w + 1];
  for (std::size_t c = 0; c + 1 < by_winner.size(); ++c) by_winner[c + 1] += by_winner[c];
  in_buckets.resize(by_winner.back());
  for (std::size_t k = 0; k < tested.size(); ++k)
    if (rest(k)) in_buckets[by_winner[tested[k].w]++] = static_cast<std::uint32_t>(k);
  // Shares of whole winners. Each share keeps its own most and best from the most found so
  // far: a pair left out of a share's best disrupts less than that share's most, so less
  // than the most of all, and the best of all is every share's best at that most (and the
  // best found before, when nothing disrupts more).
  std::vector<std::pair<std::size_t, std::size_t>> shares;
  for (std::size_t k = 0; k < in_buckets.size();) {
    std::size_t end = k + 1;
    while (end < in_buckets.size() && tested[in_buckets[end]].w == tested[in_buckets[k]].w) ++end;
    shares.emplace_back(k, end);
    k = end;
  }
  struct Found {
    std::uint64_t most = 0;
    std::vector<std::pair<Index, Index>> best;
  };
  std::vector<Found> found(shares.size(), Found{most, {}});
  // A thread is worth starting for a few hundred pairs.
  constexpr std::size_t kFewestPerThread = 256;
  const std::size_t threads =
      threads_ != 0 ? threads_for(shares.size())
                    : std::min(threads_for(shares.size()),
                               std::max<std::size_t>(1, in_buckets.size() / kFewestPerThread));
  share_out(helpers, threads, shares.size(), [&](Search& search, std::size_t s) {
    Found& f = found[s];
    for (std::size_t k = shares[s].first; k < shares[s].second; ++k) {
      const Tested& t = tested[in_buckets[k]];
      if (t.bound < f.most) continue;
      const std::uint64_t d =
          search.disruption(t.w, t.l, t.ceiling, std::max<std::uint64_t>(f.most, 1));
      if (d > f.most) {
        f.most = d;
        f.best.clear();
      }
      if (d == f.most) f.best.emplace_back(t.w, t.l);
    }
  });
  const std::uint64_t before = most;
  for (const Found& f : found) most = std::max(most, f.most);
  if (most > before) best.clear();
  for (const Found& f : found)
    if (f.most == most) best.insert(best.end(), f.best.begin(), f.best.end());
  return done();
}

// Everything a search reads, in bytes: the goal, the candidates in graph order and every
// standing relation with all its fields, in the graph's order. Components, reach,
// conflicts and bounds are all worked out from these. Every field has its own width and
// texts carry their length, so no two different inputs give the same bytes.
//
// A first pass measures, a second writes into what the first measured. A graph is told
// from the kept one by reading it against the kept bytes, which builds nothing and stops
// at the first difference: a view from scratch mostly finds the same graph, a view after
// an answer a different one early on.
class KeyWriter {
 public:
  static KeyWriter writing(char* out) { return KeyWriter(out, {}); }
  static KeyWriter reading_against(std::string_view kept) { return KeyWriter(nullptr, kept); }
  KeyWriter() = default;

  void number(std::uint64_t v) { put(&v, 8); }
  void index(std::uint32_t v) { put(&v, 4); }
  void byte(std::uint8_t v) { put(&v, 1); }
  void text(std::string_view t) {
    // Standing texts are measured in 32 bits already; the widest length marks a longer one.
    constexpr std::uint32_t kLonger = std::numeric_limits<std::uint32_t>::max();
    if (t.size() >= kLonger) {
      index(kLonger);
      number(t.size());
    } else {
      index(static_cast<std::uint32_t>(t.size()));
    }
    put(t.data(), t.size());
  }
  std::size_t size() const { return size_; }
  // Reading against kept bytes: whether everything so far matched them.
  bool same() const { return same_; }
  // Reading against kept bytes: whether they matched to their end.
  bool same_whole() const { return same_ && size_ == kept_.size(); }

 private:
  KeyWriter(char* out, std::string_view kept)
      : out_(out), kept_(kept), reading_(out == nullptr) {}

  void put(const void* data, std::size_t n) {
    if (!same_) return;
    if (reading_) {
      same_ = kept_.size() - size_ >= n && equal_bytes(kept_.data() + size_, data, n);
      if (!same_) return;
    } else if (out_ != nullptr) {
      std::memcpy(out_ + size_, data, n);
    }
    size_ += n;
  }
  // Ids are a few dozen bytes: a word at a time beats a call of memcmp for each.
  static bool equal_bytes(const void* a, const void* b, std::size_t n) {
    const char* x = static_cast<const char*>(a);
    const char* y = static_cast<const char*>(b);
    std::uint64_t differ = 0;
    for (; n >= 8; n -= 8, x += 8, y += 8) {
      std::uint64_t u, v;
      std::memcpy(&u, x, 8);
      std::memcpy(&v, y, 8);
      differ |= u ^ v;
    }
    for (; n > 0; --n, ++x, ++y) differ |= static_cast<std::uint8_t>(*x ^ *y);
    return differ == 0;
  }

  char* out_ = nullptr;
  std::string_view kept_;
  bool reading_ = false;
  bool same_ = true;
  std::size_t size_ = 0;
};

// The texts lie apart from one another (the relations' in the order of their events, not
// of the relations), so each is fetched well ahead of its turn: a pass over a large
// decision waits on memory once, not once a text.
constexpr std::size_t kAhead = 16;

// The goal, the candidates and the number of relations.
void write_head(KeyWriter& w, const PreferenceGraph& g, const RankingGoal& goal) {
  w.number(static_cast<std::uint64_t>(goal.kind));
  w.number(goal.k);
  const auto& ids = g.candidates();
  w.number(ids.size());
  for (std::size_t k = 0; k < ids.size(); ++k) {
    if (k + kAhead < ids.size()) __builtin_prefetch(ids[k + kAhead].view().data());
    w.text(ids[k].view());
    if (!w.same()) return;
  }
  w.number(g.relations().size());
}

// Relations [from, to) of the graph.
void write_relations(KeyWriter& w, const PreferenceGraph& g, std::size_t from, std::size_t to) {
  const StandingRelations& relations = g.relations();
  for (std::size_t k = from; k < to; ++k) {
    if (k + kAhead < to) __builtin_prefetch(relations.event_id(relations[k + kAhead]).data());
    const StandingRelation& r = relations[k];
    const std::optional<std::string_view> context = relations.context(r);
    w.byte(static_cast<std::uint8_t>(r.assertion));
    w.byte(static_cast<std::uint8_t>(r.source));
    w.byte(context ? 1 : 0);
    // The candidates' texts are in the key already.
    w.index(r.first);
    w.index(r.second);
    w.text(relations.event_id(r));
    if (context) w.text(*context);
    if (!w.same()) return;
  }
}

// The relations are read against the kept key in shares of this many, side by side on a
// large decision; each share's bytes start where the key says.
constexpr std::size_t kKeyShare = 8192;

struct Key {
  std::string bytes;  // empty: nothing kept (a real key is never empty)
  // Where the head ends and each share of relations starts, then the end.
  std::vector<std::size_t> starts;
};

// Writes the key into `key`, whose room is reused when it has enough; the shares of
// relations are measured and written side by side, as they are read.
void write_key_into(Key& key, const PreferenceGraph& g, const RankingGoal& goal) {
  const std::size_t count = g.relations().size();
  const std::size_t shares = (count + kKeyShare - 1) / kKeyShare;
  KeyWriter head;
  write_head(head, g, goal);
  key.starts.assign(shares + 1, 0);
  support::in_shares(count, kKeyShare, 2, [&](std::size_t from, std::size_t to) {
    KeyWriter measure;
    write_relations(measure, g, from, to);
    key.starts[from / kKeyShare + 1] = measure.size();
  });
  key.starts[0] = head.size();
  for (std::size_t s = 0; s < shares; ++s) key.starts[s + 1] += key.starts[s];
  key.bytes.resize(key.starts.back());
  KeyWriter w = KeyWriter::writing(key.bytes.data());
  write_head(w, g, goal);
  support::in_shares(count, kKeyShare, 2, [&](std::size_t from, std::size_t to) {
    KeyWriter share = KeyWriter::writing(key.bytes.data() + key.starts[from / kKeyShare]);
    write_relations(share, g, from, to);
  });
}

bool key_matches(const Key& kept, const PreferenceGraph& g, const RankingGoal& goal) {
  if (kept.bytes.empty()) return false;
  const std::string_view bytes = kept.bytes;
  const auto part = [&](std::size_t share) {
    return bytes.substr(kept.starts[share], kept.starts[share + 1] - kept.starts[share]);
  };
  KeyWriter head = KeyWriter::reading_against(bytes.substr(0, kept.starts[0]));
  write_head(head, g, goal);
  // The same number of relations, so the same number of shares.
  if (!head.same_whole()) return false;
  std::atomic<bool> differ{false};
  support::in_shares(g.relations().size(), kKeyShare, 2, [&](std::size_t from, std::size_t to) {
    if (differ.load(std::memory_order_relaxed)) return;
    KeyWriter w = KeyWriter::reading_against(part(from / kKeyShare));
    write_relations(w, g, from, to);
    if (!w.same_whole()) differ.store(true, std::memory_order_relaxed);
  });
  return !differ.load();
}

struct Kept {
  std::mutex mutex;
  Key key;
  std::optional<CrossCheck> answer;
  // The key kept before, whose room the next key is written into: a graph barely changed
  // has a key as long, and fresh room of that size costs the clearing of its pages.
  Key spare;
};

Kept& kept() {
  static Kept k;
  return k;
}

}  // namespace

std::optional<CrossCheck> next_crosscheck(const PreferenceGraph& baseline,
                                          const RankingGoal& goal) {
  if (goal.kind == Kind::Explore) return std::nullopt;
  Kept& k = kept();
  Key key;
  {
    // The comparison only reads; the lock is held for a pass over the graph's texts.
    std::lock_guard lock(k.mutex);
    if (key_matches(k.key, baseline, goal)) return k.answer;
    std::swap(key, k.spare);
  }
  std::optional<CrossCheck> answer;
  // On a large decision the key is written while the search runs: on a first call its room
  // is fresh, and the clearing of its pages would add to the wait.
  const bool large = baseline.relations().size() > kKeyShare;
  support::side_by_side(large ? 2 : 1, [&](std::size_t slot) {
    if (slot == 0) answer = search_crosscheck(baseline, goal);
    if (slot == 1 || !large) write_key_into(key, baseline, goal);
  });
  std::lock_guard lock(k.mutex);
  k.spare = std::move(k.key);
  k.key = std::move(key);
  k.answer = answer;
  return answer;
}

std::optional<CrossCheck> search_crosscheck(const PreferenceGraph& baseline,
                                            const RankingGoal& goal) {
  Search s(baseline, goal, kPlanesAfter, kOrdered, 0);
  return s.run();
}

std::optional<CrossCheck> search_crosscheck_with(const PreferenceGraph& baseline,
                                                 const RankingGoal& goal, std::uint32_t weighed,
                                                 std::size_t ordered, std::size_t threads) {
  return Search(baseline, goal, weighed, ordered, threads).run();
}

}  // namespace parimonde::kernel::crosscheck
