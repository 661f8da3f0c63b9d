#include "kernel/elicit.hpp"

#include <bit>
#include <cstdio>
#include <cstdlib>
#include <limits>
#include <map>
#include <tuple>

#include "support/fnv.hpp"

namespace parimonde::kernel {

namespace {

constexpr std::uint64_t kMax = std::numeric_limits<std::uint64_t>::max();

// A key component ordered larger first, in a key compared ascending.
constexpr std::uint64_t larger_first(std::uint64_t v) { return kMax - v; }

[[noreturn]] void internal_fault(const char* what) {
  std::fputs(what, stderr);
  std::fputc('\n', stderr);
  std::abort();
}

std::uint64_t pair_hash(const PreferenceGraph& g, Index lo, Index hi) {
  return support::pair_hash(g.candidates()[lo].view(), g.candidates()[hi].view());
}

struct Gains {
  std::uint64_t smaller;
  std::uint64_t larger;
};

Gains pair_gains(const PreferenceGraph& g, Index x, Index y) {
  const std::uint64_t xy = directional_gain(g, x, y);
  const std::uint64_t yx = directional_gain(g, y, x);
  return {std::min(xy, yx), std::max(xy, yx)};
}

std::uint64_t smaller_gain_of_pair(const PreferenceGraph& g, Index lo, Index hi) {
  return pair_gains(g, g.component()[lo], g.component()[hi]).smaller;
}

// The number of unordered pairs of `items`; only a bound for what a search reserves.
std::uint64_t pair_count(std::uint64_t items) {
  if (items < 2) return 0;
  return items % 2 == 0 ? items / 2 * (items - 1) : (items - 1) / 2 * items;
}

// Calls f(x, y) for every incomparable pair of components, x ascending and y > x
// ascending, reading `incomparable` a word at a time.
template <class F>
void for_each_incomparable_pair(const PreferenceGraph& g, F&& f) {
  const BitMatrix& inc = g.incomparable();
  const std::size_t c = g.component_count();
  for (std::size_t x = 0; x + 1 < c; ++x) {
    const auto row = inc.row(x);
    const std::size_t first = x + 1;
    for (std::size_t w = first / 64; w < row.size(); ++w) {
      std::uint64_t word = row[w];
      if (w == first / 64 && first % 64 != 0) word &= ~((std::uint64_t{1} << (first % 64)) - 1);
      for (; word != 0; word &= word - 1) {
        const std::size_t y = w * 64 + static_cast<std::size_t>(std::countr_zero(word));
        f(static_cast<Index>(x), static_cast<Index>(y));
      }
    }
  }
}

template <class Key>
void append(std::vector<Comparison>& out, const PreferenceGraph& g, const Best<Key>& best,
            ComparisonReason reason) {
  for (const auto& e : best.entries()) {
    out.push_back(Comparison{g.candidates()[e.lo], g.candidates()[e.hi], reason,
                             smaller_gain_of_pair(g, e.lo, e.hi)});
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
// pairs of which at least one component is flagged.
void rank_all_search(std::vector<Comparison>& out, const PreferenceGraph& g, std::uint64_t limit,
                     ComparisonReason reason, const std::vector<bool>* only) {
  using Key =
      std::tuple<bool, std::uint64_t, std::uint64_t, std::uint64_t, std::uint64_t, Index, Index>;
  Best<Key> best(limit, pair_count(g.component_count()));
  const auto& dc = g.direct_comparisons();
  for_each_incomparable_pair(g, [&](Index x, Index y) {
    if (only != nullptr && !(*only)[x] && !(*only)[y]) return;
    const RepresentativePair rep = representative_pair(g, x, y);
    const Gains gains = pair_gains(g, x, y);
    best.offer(Key{rep.skipped, larger_first(gains.smaller), dc[rep.lo] + dc[rep.hi],
                   larger_first(gains.larger), pair_hash(g, rep.lo, rep.hi), rep.lo, rep.hi},
               rep.lo, rep.hi);
  });
  append(out, g, best, reason);
}

void pick_one_phase(std::vector<Comparison>& out, const PreferenceGraph& g, std::uint64_t limit) {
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
  append(out, g, best, ComparisonReason::NARROW_TOP);
}

void shortlist_phase(std::vector<Comparison>& out, const PreferenceGraph& g, std::uint64_t k,
                     std::uint64_t limit) {
  if (k == 0) return;
  if (k >= g.size()) {
    rank_all_search(out, g, limit, ComparisonReason::MAXIMIZE_INFERENCE, nullptr);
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
  for (std::size_t p = 0; p < eligible.size(); ++p) {
    for (std::size_t q = p + 1; q < eligible.size(); ++q) {
      const Index P = eligible[p];
      const Index Q = eligible[q];
      if (!g.incomparable().test(P, Q)) continue;
      const RepresentativePair rep = representative_pair(g, P, Q);
      const std::uint64_t bp = below[P];
      const std::uint64_t bq = below[Q];
      best.offer(Key{rep.skipped, bp + bq, bp > bq ? bp - bq : bq - bp,
                     pair_hash(g, rep.lo, rep.hi), rep.lo, rep.hi},
                 rep.lo, rep.hi);
    }
  }
  if (!best.entries().empty()) {
    append(out, g, best, ComparisonReason::SHORTLIST_BOUNDARY);
    return;
  }
  rank_all_search(out, g, limit, ComparisonReason::SHORTLIST_BOUNDARY, &straddles);
}

void explore_search(std::vector<Comparison>& out, const PreferenceGraph& g, std::uint64_t limit) {
  using Key = std::tuple<bool, std::uint64_t, std::uint64_t, Index, Index>;
  Best<Key> best(limit, pair_count(g.component_count()));
  const auto& dc = g.direct_comparisons();
  for_each_incomparable_pair(g, [&](Index x, Index y) {
    const RepresentativePair rep = representative_pair(g, x, y);
    const Gains gains = pair_gains(g, x, y);
    best.offer(
        Key{rep.skipped, dc[rep.lo] + dc[rep.hi], larger_first(gains.smaller), rep.lo, rep.hi},
        rep.lo, rep.hi);
  });
  append(out, g, best, ComparisonReason::UNEXPLORED);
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

void write(support::json::Writer& w, const std::optional<Comparison>& c) {
  if (c) {
    write(w, *c);
  } else {
    w.null();
  }
}

std::string json_text(const std::optional<Comparison>& c) {
  support::json::Writer w;
  write(w, c);
  return w.take();
}

std::uint64_t directional_gain(const PreferenceGraph& graph, Index a, Index b) {
  const auto below_b = graph.at_least().row(b);
  std::uint64_t total = 0;
  for (Index x : graph.at_or_above()[a]) {
    const auto free_x = graph.incomparable().row(x);
    for (std::size_t w = 0; w < below_b.size(); ++w) total += std::popcount(below_b[w] & free_x[w]);
  }
  return total;
}

RepresentativePair representative_pair(const PreferenceGraph& graph, Index x, Index y) {
  const auto& mx = graph.members()[x];
  const auto& my = graph.members()[y];
  if (mx.empty() || my.empty()) internal_fault("groups are never empty");
  const PairSet& skipped = graph.skipped_pairs();
  // Members are ascending, so the smallest pair of all joins the two first members.
  const auto first = std::minmax(mx.front(), my.front());
  if (skipped.empty() || !skipped.contains(first.first, first.second))
    return {first.first, first.second, false};
  RepresentativePair best{first.first, first.second, true};
  for (Index a : mx) {
    for (Index b : my) {
      const auto [lo, hi] = std::minmax(a, b);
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
    explore_search(out, graph, limit);
    return out;
  }
  out = conflict_phase(graph, limit, party);
  const std::uint64_t remaining = limit - out.size();
  if (remaining == 0) return out;
  switch (goal.kind) {
    case RankingGoal::Kind::PickOne:
      pick_one_phase(out, graph, remaining);
      break;
    case RankingGoal::Kind::Shortlist:
      shortlist_phase(out, graph, goal.k, remaining);
      break;
    case RankingGoal::Kind::RankAll:
      rank_all_search(out, graph, remaining, ComparisonReason::MAXIMIZE_INFERENCE, nullptr);
      break;
    case RankingGoal::Kind::Explore:
      break;
  }
  return out;
}

}  // namespace parimonde::kernel
