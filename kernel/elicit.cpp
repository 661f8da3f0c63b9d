#include "kernel/elicit.hpp"

#include <bit>
#include <cstdlib>
#include <limits>
#include <map>
#include <tuple>

#include "kernel/bit_count.hpp"
#include "kernel/pair_gains.hpp"
#include "support/fnv.hpp"

namespace parimonde::kernel {

namespace {

constexpr std::uint64_t kMax = std::numeric_limits<std::uint64_t>::max();

// A key component ordered larger first, in a key compared ascending.
constexpr std::uint64_t larger_first(std::uint64_t v) { return kMax - v; }

// A broken invariant of the graph build; the kernel does no I/O, so it only stops.
[[noreturn]] void internal_fault(const char* /*what*/) { std::abort(); }

constexpr char kSeparator[1] = {static_cast<char>(0xFF)};

// The pair hash with the part over the lower id and its separator worked out once per
// candidate: the same value as support::pair_hash at half the bytes for every pair.
class PairHasher {
 public:
  explicit PairHasher(const PreferenceGraph& g) : g_(g) {
    heads_.reserve(g.size());
    for (const CandidateId& id : g.candidates()) {
      heads_.push_back(support::fnv1a_extend(support::fnv1a(id.view()), {kSeparator, 1}));
    }
  }
  std::uint64_t operator()(Index lo, Index hi) const {
    return support::fnv1a_extend(support::fnv1a_extend(heads_[lo], g_.candidates()[hi].view()),
                                 {kSeparator, 1});
  }

 private:
  const PreferenceGraph& g_;
  std::vector<std::uint64_t> heads_;
};

// For every x at or above a, as `each_above(visit)` visits them: the bits of row b of
// `at_least` AND row x of `incomparable`.
template <class EachAbove>
std::uint64_t count_from_above(const PreferenceGraph& g, Index b, EachAbove&& each_above) {
  const auto below_b = g.at_least().row(b);
  std::uint64_t total = 0;
  each_above([&](std::size_t x) {
    total += count_and(below_b.data(), g.incomparable().row(x).data(), below_b.size());
  });
  return total;
}

struct Gains {
  std::uint64_t smaller;
  std::uint64_t larger;
};

Gains pair_gains(const GainCounter& gains, Index x, Index y) {
  const std::uint64_t xy = gains.gain(x, y);
  const std::uint64_t yx = gains.gain(y, x);
  return {std::min(xy, yx), std::max(xy, yx)};
}

// The pair gains of two incomparable components x and y, or none when the smaller gain
// is certainly below `floor`; a direction is counted only while it can still reach it.
std::optional<Gains> pair_gains_from(const GainCounter& gains, PairGains& pairs, Index x, Index y,
                                     std::uint64_t floor) {
  const std::uint64_t bound_xy = gains.bound(x, y);
  const std::uint64_t bound_yx = gains.bound(y, x);
  if (std::min(bound_xy, bound_yx) < floor) return std::nullopt;
  // Two incomparable components count at least their own pair, so a bound of 1 is exact.
  if (bound_xy == 1 && bound_yx == 1) return Gains{1, 1};
  const PairGains::Both sides = pairs.sides(x, y);
  if (std::min(sides.toward.bound(), sides.from.bound()) < floor) return std::nullopt;
  // Both must reach the floor, so the cheaper one goes first.
  const auto work = [](const PairGains::Sides& s) { return std::min(s.above, s.below); };
  const bool toward_first = work(sides.toward) <= work(sides.from);
  const auto count = [&](bool toward, std::uint64_t at_least) {
    return toward ? pairs.gain(x, y, sides.toward, at_least)
                  : pairs.gain(y, x, sides.from, at_least);
  };
  const std::uint64_t first = count(toward_first, floor);
  if (first < floor) return std::nullopt;
  const std::uint64_t second = count(!toward_first, floor);
  if (second < floor) return std::nullopt;
  return Gains{std::min(first, second), std::max(first, second)};
}

// The number of unordered pairs of `items`; only a bound for what a search reserves.
std::uint64_t pair_count(std::uint64_t items) {
  if (items < 2) return 0;
  return items % 2 == 0 ? items / 2 * (items - 1) : (items - 1) / 2 * items;
}

// Calls f(x, ys) for every component x that has some, with the components y > x
// incomparable with x, ascending, reading `incomparable` a word at a time.
template <class F>
void for_each_incomparable_row(const PreferenceGraph& g, F&& f) {
  const BitMatrix& inc = g.incomparable();
  const std::size_t c = g.component_count();
  std::vector<Index> ys;
  ys.reserve(c);
  for (std::size_t x = 0; x + 1 < c; ++x) {
    const auto row = inc.row(x);
    const std::size_t first = x + 1;
    ys.clear();
    for (std::size_t w = first / 64; w < row.size(); ++w) {
      std::uint64_t word = row[w];
      if (w == first / 64 && first % 64 != 0) word &= ~((std::uint64_t{1} << (first % 64)) - 1);
      for (; word != 0; word &= word - 1)
        ys.push_back(static_cast<Index>(w * 64 + static_cast<std::size_t>(std::countr_zero(word))));
    }
    if (!ys.empty()) f(static_cast<Index>(x), std::span<const Index>(ys));
  }
}

// Calls f(x, y) for every incomparable pair of components, x ascending and y > x ascending.
template <class F>
void for_each_incomparable_pair(const PreferenceGraph& g, F&& f) {
  for_each_incomparable_row(g, [&](Index x, std::span<const Index> ys) {
    for (Index y : ys) f(x, y);
  });
}

template <class Key>
void append(std::vector<Comparison>& out, const PreferenceGraph& g, const GainCounter& gains,
            const Best<Key>& best, ComparisonReason reason) {
  for (const auto& e : best.entries()) {
    out.push_back(Comparison{g.candidates()[e.lo], g.candidates()[e.hi], reason,
                             pair_gains(gains, g.component()[e.lo], g.component()[e.hi]).smaller});
  }
}

std::vector<Comparison> conflict_phase(const PreferenceGraph& g, std::uint64_t limit,
                                       const Party& party) {
  using Assertion = DirectRelation::Assertion;  // Preference orders before Tie
  std::map<IndexPair, Assertion> asked;
  for (const ConflictParties& cp : g.conflict_parties()) {
    const std::vector<DirectRelation>* own = cp.find(party);
    if (own == nullptr) continue;
    for (const DirectRelation& r : *own) {
      const auto i = g.index_of(r.first);
      const auto j = g.index_of(r.second);
      if (!i || !j) continue;
      const IndexPair pair = std::minmax(*i, *j);
      if (g.skipped_pairs().contains(pair)) continue;
      // A party that has already revised its judgement of a pair is not asked again.
      if (g.superseded_keys().contains(PartyPairKey{pair, party})) continue;
      auto [it, inserted] = asked.emplace(pair, r.assertion);
      if (!inserted) it->second = std::min(it->second, r.assertion);
    }
  }
  std::vector<std::tuple<Assertion, Index, Index>> order;
  order.reserve(asked.size());
  for (const auto& [pair, assertion] : asked)
    order.emplace_back(assertion, pair.first, pair.second);
  std::sort(order.begin(), order.end());

  std::vector<Comparison> out;
  for (const auto& [assertion, lo, hi] : order) {
    if (out.size() >= limit) break;
    out.push_back(
        Comparison{g.candidates()[lo], g.candidates()[hi], ComparisonReason::RESOLVE_CONFLICT, 0});
  }
  return out;
}

// The rank_all search, over every incomparable component pair or, with `only`, over the
// pairs of which at least one component is flagged. Once the list is full, a pair whose
// gains cannot reach the last kept entry's is passed over before they are counted: it
// could not enter, so the result is the same.
void rank_all_search(std::vector<Comparison>& out, const PreferenceGraph& g,
                     const GainCounter& gains, std::uint64_t limit, ComparisonReason reason,
                     const std::vector<bool>* only) {
  using Key =
      std::tuple<bool, std::uint64_t, std::uint64_t, std::uint64_t, std::uint64_t, Index, Index>;
  Best<Key> best(limit, pair_count(g.component_count()));
  const auto& dc = g.direct_comparisons();
  const PairHasher hash(g);
  PairGains pairs(g, gains);
  // The floor of a pair nobody skipped is the lower one, so it serves before the
  // representative pair says whether this one was skipped.
  const auto floor_now = [&]() -> std::uint64_t {
    const auto* last = best.last_if_full();
    return last != nullptr && !std::get<0>(last->key) ? kMax - std::get<1>(last->key) : 0;
  };
  std::vector<Index> listed;
  std::vector<Index> kept;
  for_each_incomparable_row(g, [&](Index x, std::span<const Index> row) {
    std::span<const Index> ys = row;
    if (only != nullptr && !(*only)[x]) {
      listed.clear();
      for (Index y : row) {
        if ((*only)[y]) listed.push_back(y);
      }
      ys = listed;
    }
    // The floor only rises, so a pair screened out at the row's floor could not enter later.
    kept.resize(ys.size());
    const std::size_t screened = pairs.screen(x, ys, floor_now(), kept.data());
    for (std::size_t k = 0; k < screened; ++k) {
      const Index y = kept[k];
      const std::optional<Gains> pg = pair_gains_from(gains, pairs, x, y, floor_now());
      if (!pg) continue;
      const RepresentativePair rep = representative_pair(g, x, y);
      const auto* last = best.last_if_full();
      if (last != nullptr && rep.skipped > std::get<0>(last->key)) continue;
      best.offer(Key{rep.skipped, larger_first(pg->smaller), dc[rep.lo] + dc[rep.hi],
                     larger_first(pg->larger), hash(rep.lo, rep.hi), rep.lo, rep.hi},
                 rep.lo, rep.hi);
    }
  });
  append(out, g, gains, best, reason);
}

void pick_one_phase(std::vector<Comparison>& out, const PreferenceGraph& g,
                    const GainCounter& gains, std::uint64_t limit) {
  std::vector<Index> tops;
  for (std::size_t c = 0; c < g.component_count(); ++c) {
    if (g.above_count()[c] == 0) tops.push_back(static_cast<Index>(c));
  }
  if (tops.size() < 2) return;
  using Key = std::tuple<bool, std::uint64_t, Index, Index>;
  Best<Key> best(limit, pair_count(tops.size()));
  const auto& below = g.below_count();
  for (std::size_t p = 0; p < tops.size(); ++p) {
    for (std::size_t q = p + 1; q < tops.size(); ++q) {
      // Two tops never stand above one another.
      const RepresentativePair rep = representative_pair(g, tops[p], tops[q]);
      best.offer(Key{rep.skipped, larger_first(below[tops[p]] + below[tops[q]]), rep.lo, rep.hi},
                 rep.lo, rep.hi);
    }
  }
  append(out, g, gains, best, ComparisonReason::NARROW_TOP);
}

void shortlist_phase(std::vector<Comparison>& out, const PreferenceGraph& g,
                     const GainCounter& gains, std::uint64_t k, std::uint64_t limit) {
  if (k == 0) return;
  if (k >= g.size()) {
    rank_all_search(out, g, gains, limit, ComparisonReason::MAXIMIZE_INFERENCE, nullptr);
    return;
  }
  const std::size_t c = g.component_count();
  std::vector<bool> straddles(c, false);
  std::vector<bool> inside(c, false);
  std::vector<Index> straddling;  // in the order of the bounds
  for (const GroupBounds& b : group_bounds(g)) {
    inside[b.component] = b.to <= k;
    if (b.from <= k && k < b.to) {
      straddles[b.component] = true;
      straddling.push_back(static_cast<Index>(b.component));
    }
  }
  if (straddling.empty()) return;

  // Competing for the places left: everything above is already sure to be on the list.
  std::vector<Index> eligible;
  for (Index s : straddling) {
    const auto& above = g.at_or_above()[s];
    if (std::all_of(above.begin(), above.end(), [&](Index y) { return y == s || inside[y]; }))
      eligible.push_back(s);
  }

  using Key = std::tuple<bool, std::uint64_t, std::uint64_t, std::uint64_t, Index, Index>;
  Best<Key> best(limit, pair_count(eligible.size()));
  const auto& below = g.below_count();
  const PairHasher hash(g);
  for (std::size_t p = 0; p < eligible.size(); ++p) {
    for (std::size_t q = p + 1; q < eligible.size(); ++q) {
      const Index P = eligible[p];
      const Index Q = eligible[q];
      if (!g.incomparable().test(P, Q)) continue;
      const RepresentativePair rep = representative_pair(g, P, Q);
      const std::uint64_t bp = below[P];
      const std::uint64_t bq = below[Q];
      const auto head = std::make_tuple(rep.skipped, bp + bq, bp > bq ? bp - bq : bq - bp);
      // A pair that cannot enter the full list is passed over before its hash is taken.
      if (const auto* last = best.last_if_full(); last != nullptr) {
        const auto& k = last->key;
        if (std::make_tuple(std::get<0>(k), std::get<1>(k), std::get<2>(k)) < head) continue;
      }
      best.offer(Key{std::get<0>(head), std::get<1>(head), std::get<2>(head), hash(rep.lo, rep.hi),
                     rep.lo, rep.hi},
                 rep.lo, rep.hi);
    }
  }
  if (!best.entries().empty()) {
    append(out, g, gains, best, ComparisonReason::SHORTLIST_BOUNDARY);
    return;
  }
  rank_all_search(out, g, gains, limit, ComparisonReason::SHORTLIST_BOUNDARY, &straddles);
}

void explore_search(std::vector<Comparison>& out, const PreferenceGraph& g,
                    const GainCounter& gains, std::uint64_t limit) {
  using Key = std::tuple<bool, std::uint64_t, std::uint64_t, Index, Index>;
  Best<Key> best(limit, pair_count(g.component_count()));
  const auto& dc = g.direct_comparisons();
  PairGains pairs(g, gains);
  for_each_incomparable_pair(g, [&](Index x, Index y) {
    const RepresentativePair rep = representative_pair(g, x, y);
    const std::uint64_t compared = dc[rep.lo] + dc[rep.hi];
    std::uint64_t floor = 0;
    if (const auto* last = best.last_if_full(); last != nullptr) {
      const auto head = std::make_pair(rep.skipped, compared);
      const auto last_head = std::make_pair(std::get<0>(last->key), std::get<1>(last->key));
      if (last_head < head) return;
      if (head == last_head) floor = kMax - std::get<2>(last->key);
    }
    const std::optional<Gains> pg = pair_gains_from(gains, pairs, x, y, floor);
    if (!pg) return;
    best.offer(Key{rep.skipped, compared, larger_first(pg->smaller), rep.lo, rep.hi}, rep.lo,
               rep.hi);
  });
  append(out, g, gains, best, ComparisonReason::UNEXPLORED);
}

}  // namespace

std::string_view token(ComparisonReason r) {
  switch (r) {
    case ComparisonReason::RESOLVE_CONFLICT:
      return "RESOLVE_CONFLICT";
    case ComparisonReason::NARROW_TOP:
      return "NARROW_TOP";
    case ComparisonReason::SHORTLIST_BOUNDARY:
      return "SHORTLIST_BOUNDARY";
    case ComparisonReason::MAXIMIZE_INFERENCE:
      return "MAXIMIZE_INFERENCE";
    case ComparisonReason::UNEXPLORED:
      return "UNEXPLORED";
    case ComparisonReason::CROSS_CHECK:
      return "CROSS_CHECK";
  }
  return "";
}

void write(support::json::Writer& w, const Comparison& c) {
  w.begin_object();
  w.key("left").string(c.left.view());
  w.key("right").string(c.right.view());
  w.key("reason").string(token(c.reason));
  w.key("expected_gain").number(c.expected_gain);
  w.end_object();
}

void write(support::json::Writer& w, const std::optional<Comparison>& c) { w.optional(c); }

std::string json_text(const std::optional<Comparison>& c) { return support::json::text_of(c); }

std::uint64_t directional_gain(const PreferenceGraph& graph, Index a, Index b) {
  return count_from_above(graph, b, [&](const auto& visit) {
    for (Index x : graph.at_or_above()[a]) visit(x);
  });
}

GainCounter::GainCounter(const PreferenceGraph& graph)
    : graph_(graph),
      up_(graph.at_least().transposed()),  // x is at or above a where a is at or below x
      up_count_(graph.component_count()),
      down_count_(graph.component_count()) {
  // The cones above come from `up_`, so the graph's lists of them are never made here.
  for (std::size_t a = 0; a < graph.component_count(); ++a) {
    up_count_[a] = up_.count_row(a);
    down_count_[a] = graph.at_least().count_row(a);
  }
}

// Incomparability is symmetric, so the pairs can as well be counted from b's cone.
std::uint64_t GainCounter::gain(Index a, Index b) const {
  if (up_count_[a] <= down_count_[b])
    return count_from_above(graph_, b, [&](const auto& visit) { up_.for_each_in_row(a, visit); });
  std::uint64_t total = 0;
  const auto above_a = up_.row(a);
  graph_.at_least().for_each_in_row(b, [&](std::size_t y) {
    total += count_and(above_a.data(), graph_.incomparable().row(y).data(), above_a.size());
  });
  return total;
}

RepresentativePair representative_pair(const PreferenceGraph& graph, Index x, Index y) {
  const auto& mx = graph.members()[x];
  const auto& my = graph.members()[y];
  if (mx.empty() || my.empty()) internal_fault("groups are never empty");
  const PairSet& skipped = graph.skipped_pairs();
  // Members are ascending, so the smallest pair of all joins the two first members.
  const IndexPair first = std::minmax(mx.front(), my.front());
  if (skipped.empty() || !skipped.contains(first.first, first.second))
    return {first.first, first.second, false};
  RepresentativePair best{first.first, first.second, true};
  for (Index a : mx) {
    for (Index b : my) {
      const IndexPair p = std::minmax(a, b);
      const Index lo = p.first;
      const Index hi = p.second;
      const bool s = skipped.contains(lo, hi);
      if (std::tie(s, lo, hi) < std::tie(best.skipped, best.lo, best.hi)) best = {lo, hi, s};
    }
  }
  return best;
}

std::vector<Comparison> informative_comparisons(const PreferenceGraph& graph,
                                                const RankingGoal& goal, std::uint64_t limit,
                                                const Party& party) {
  std::vector<Comparison> out;
  if (limit == 0 || graph.size() < 2) return out;
  if (goal.kind == RankingGoal::Kind::Explore) {
    explore_search(out, graph, GainCounter(graph), limit);
    return out;
  }
  out = conflict_phase(graph, limit, party);
  const std::uint64_t remaining = limit - out.size();
  if (remaining == 0) return out;
  const GainCounter gains(graph);
  switch (goal.kind) {
    case RankingGoal::Kind::PickOne:
      pick_one_phase(out, graph, gains, remaining);
      break;
    case RankingGoal::Kind::Shortlist:
      shortlist_phase(out, graph, gains, goal.k, remaining);
      break;
    case RankingGoal::Kind::RankAll:
      rank_all_search(out, graph, gains, remaining, ComparisonReason::MAXIMIZE_INFERENCE, nullptr);
      break;
    case RankingGoal::Kind::Explore:
      break;
  }
  return out;
}

}  // namespace parimonde::kernel
