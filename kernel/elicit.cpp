#include "kernel/elicit.hpp"

#include <array>
#include <atomic>
#include <bit>
#include <cstdlib>
#include <limits>
#include <map>
#include <tuple>
#include <type_traits>
#include <utility>

#include "kernel/bit_count.hpp"
#include "kernel/lowest_pairs.hpp"
#include "kernel/pair_gains.hpp"
#include "support/fnv.hpp"
#include "support/side_by_side.hpp"

namespace parimonde::kernel {

namespace {

constexpr std::uint64_t kMax = std::numeric_limits<std::uint64_t>::max();

// A key component ordered larger first, in a key compared ascending.
constexpr std::uint64_t larger_first(std::uint64_t v) { return kMax - v; }

// A broken invariant of the graph build; the kernel does no I/O, so it only stops.
[[noreturn]] void internal_fault(const char* /*what*/) { std::abort(); }

// For every x at or above a, as `each_above(visit)` visits them: the bits of row b of
// `at_least` AND row x of `incomparable`; b and the xs have rows.
template <class EachAbove>
std::uint64_t count_from_above(const PreferenceGraph& g, Index b, EachAbove&& each_above) {
  const Reachability& r = g.reachability();
  const auto below_b = r.at_least.row(b);
  std::uint64_t total = 0;
  each_above([&](std::size_t x) {
    total += count_and(below_b.data(), r.incomparable.row(x).data(), below_b.size());
  });
  return total;
}

// The directional gain of a pair of which one stands alone (nothing above or below it,
// incomparable with every other): every pair of the two cones, as each cone holds one
// end of the pair and the other end stands apart from all of it.
std::uint64_t gain_beside_alone(Index a, Index b, std::uint64_t up_a, std::uint64_t down_b) {
  return a == b ? 0 : up_a * down_b;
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
// `row`: x is the row of a search that meets many of its pairs, so gain(x, y) goes first,
// from x's weights.
std::optional<Gains> pair_gains_from(const GainCounter& gains, PairGains& pairs, Index x, Index y,
                                     std::uint64_t floor, const PairGains::Both* known = nullptr,
                                     bool row = false) {
  const std::uint64_t bound_xy = gains.bound(x, y);
  const std::uint64_t bound_yx = gains.bound(y, x);
  if (std::min(bound_xy, bound_yx) < floor) return std::nullopt;
  // Two incomparable components count at least their own pair, so a bound of 1 is exact.
  if (bound_xy == 1 && bound_yx == 1) return Gains{1, 1};
  const PairGains::Both sides = known != nullptr ? *known : pairs.sides(x, y);
  if (std::min(sides.toward.bound(), sides.from.bound()) < floor) return std::nullopt;
  // Both must reach the floor, so the cheaper one goes first.
  const auto work = [](const PairGains::Sides& s) { return std::min(s.above, s.below); };
  const bool toward_first = row || work(sides.toward) <= work(sides.from);
  const auto count = [&](bool toward, std::uint64_t at_least) {
    if (toward && row) return pairs.row_gain(x, y, sides.toward, at_least);
    return toward ? pairs.gain(x, y, sides.toward, at_least)
                  : pairs.gain(y, x, sides.from, at_least);
  };
  const std::uint64_t first = count(toward_first, floor);
  if (first < floor) return std::nullopt;
  const std::uint64_t second = count(!toward_first, floor);
  if (second < floor) return std::nullopt;
  return Gains{std::min(first, second), std::max(first, second)};
}

// The rows read together by for_each_incomparable_column.
constexpr std::size_t kColumnBlock = 32;

// Calls f(y, xs) for every component y with some components x < y incomparable with it,
// x in blocks [first_block, end_block) of kColumnBlock consecutive rows: the xs of one
// block at a time, ascending, then the next block. The rows of a block stay in the cache
// while the columns pass by, so a column's own rows are read once a block instead of once
// a pair.
template <class F>
void for_each_incomparable_column(const PreferenceGraph& g, std::size_t first_block,
                                  std::size_t end_block, F&& f) {
  constexpr std::size_t kBlock = kColumnBlock;
  const Reachability& r = g.reachability();
  const std::size_t c = g.component_count();
  // Components standing alone have no rows of their own; their words are worked out.
  const bool all_held = r.related == c;
  const auto word_at = [&](std::size_t x, std::size_t w) {
    return all_held ? r.incomparable.row(x)[w] : r.incomparable_word(static_cast<Index>(x), w);
  };
  std::array<std::uint64_t, kBlock> words{};
  std::vector<Index> xs;
  xs.reserve(kBlock);
  for (std::size_t x0 = first_block * kBlock; x0 + 1 < c && x0 < end_block * kBlock; x0 += kBlock) {
    const std::size_t x1 = std::min(c, x0 + kBlock);
    for (std::size_t w = (x0 + 1) / 64; w < r.words(); ++w) {
      std::uint64_t any = 0;
      for (std::size_t x = x0; x < x1; ++x) {
        // Only the columns past x.
        const std::size_t first = x + 1;
        std::uint64_t word = first / 64 > w ? 0 : word_at(x, w);
        if (first / 64 == w) word &= ~((std::uint64_t{1} << (first % 64)) - 1);
        words[x - x0] = word;
        any |= word;
      }
      for (; any != 0; any &= any - 1) {
        const std::size_t bit = static_cast<std::size_t>(std::countr_zero(any));
        xs.clear();
        for (std::size_t x = x0; x < x1; ++x) {
          if ((words[x - x0] >> bit) & 1) xs.push_back(static_cast<Index>(x));
        }
        f(static_cast<Index>(w * 64 + bit), std::span<const Index>(xs));
      }
    }
  }
}

// Components no answer so far can tell apart: the same components above them and the
// same below them, besides themselves (and the same `split` value, where a search needs
// one more distinction). Two of a class are incomparable, a pair of one of them with a
// component outside has the gains and counts of the same pair with any other, and the
// pairs inside a class all have the same gains; only the members (their ids, comparisons
// and skips) tell such pairs apart. Thousands of candidates nobody has judged are one
// class, so their pairs are weighed once instead of once each.
struct ConeClasses {
  struct Group {
    std::uint64_t value = 0;    // shared by its components' first members
    std::vector<Index> firsts;  // the components' first members, ascending
  };
  struct Class {
    std::vector<Index> components;  // ascending
    std::vector<Group> groups;      // by ascending value
  };
  std::vector<Class> classes;   // by first component
  std::vector<Index> class_of;  // per component, of those classified
  bool all_single = true;       // every class a single component
};

// The classes of `components` (ascending); `split(x)` separates classes, `value(first)`
// the groups inside one by a first member's figure.
template <class Split, class Value>
ConeClasses cone_classes(const PreferenceGraph& g, const GainCounter& gains,
                         std::span<const Index> components, Split&& split, Value&& value) {
  const Reachability& r = g.reachability();
  const std::size_t wpr = r.at_least.words_per_row();
  const auto masked = [&](const std::uint64_t* row, Index x, std::size_t w) {
    return w == x / 64 ? row[w] & ~(std::uint64_t{1} << (x % 64)) : row[w];
  };
  const auto same = [&](Index x, Index y) {
    if (split(x) != split(y)) return false;
    for (const BitMatrix* m : {&r.at_least, &gains.up()}) {
      const std::uint64_t* rx = m->row(x).data();
      const std::uint64_t* ry = m->row(y).data();
      for (std::size_t w = 0; w < wpr; ++w) {
        // Each row holds the other component's bit only if they are not alike.
        const std::uint64_t a = masked(rx, x, w);
        const std::uint64_t b = masked(ry, y, w);
        if (a != b) return false;
      }
    }
    return true;
  };
  const auto mix = [](std::uint64_t h, std::uint64_t v) {
    return h ^ (v + 0x9E3779B97F4A7C15ull + (h << 6) + (h >> 2));
  };
  // Alike components have cones of the same sizes, so only those that share their split and
  // sizes with another have their rows read: in an answered decision, few.
  std::vector<std::pair<std::uint64_t, Index>> keyed;
  keyed.reserve(components.size());
  // A component with nothing above or below it is alike with every other such one of its
  // split, which needs no row read: the many candidates nobody has judged, which have no
  // rows at all. Every other component has rows.
  std::map<std::uint64_t, std::vector<Index>> alone;
  for (Index x : components) {
    if (gains.up_count(x) == 1 && gains.down_count(x) == 1) {
      alone[split(x)].push_back(x);
      continue;
    }
    keyed.emplace_back(
        mix(mix(split(x) * 0x9E3779B97F4A7C15ull, gains.up_count(x)), gains.down_count(x)), x);
  }
  std::sort(keyed.begin(), keyed.end());
  // Each class is labelled at its components, and the classes are made in order of their
  // first components from the labels: one pass, however many classes.
  constexpr Index kNone = std::numeric_limits<Index>::max();
  std::vector<Index> label(g.component_count(), kNone);
  Index labels = 0;
  const auto labelled = [&](std::span<const Index> xs) {
    for (const Index x : xs) label[x] = labels;
    ++labels;
  };
  for (const auto& [v, xs] : alone) labelled(xs);
  std::vector<std::pair<std::uint64_t, Index>> digests;
  for (std::size_t k = 0; k < keyed.size();) {
    std::size_t end = k;
    while (end < keyed.size() && keyed[end].first == keyed[k].first) ++end;
    if (end - k == 1) {
      labelled(std::span<const Index>(&keyed[k].second, 1));
      k = end;
      continue;
    }
    digests.clear();
    for (std::size_t m = k; m < end; ++m) {
      const Index x = keyed[m].second;
      std::uint64_t h = keyed[m].first;
      for (const BitMatrix* matrix : {&r.at_least, &gains.up()}) {
        const std::uint64_t* row = matrix->row(x).data();
        for (std::size_t w = 0; w < wpr; ++w) h = mix(h, masked(row, x, w));
      }
      digests.emplace_back(h, x);
    }
    std::sort(digests.begin(), digests.end());
    for (std::size_t d = 0; d < digests.size();) {
      std::size_t last = d;
      while (last < digests.size() && digests[last].first == digests[d].first) ++last;
      // Equal digests are checked row by row: a class is never merged by a collision.
      std::vector<std::vector<Index>> here;
      for (std::size_t m = d; m < last; ++m) {
        const Index x = digests[m].second;
        auto it = std::find_if(here.begin(), here.end(),
                               [&](const std::vector<Index>& c) { return same(c.front(), x); });
        if (it == here.end()) {
          here.push_back({x});
        } else {
          it->push_back(x);
        }
      }
      for (const auto& c : here) labelled(c);
      d = last;
    }
    k = end;
  }
  ConeClasses out;
  out.class_of.assign(g.component_count(), 0);
  out.classes.reserve(labels);
  std::vector<Index> class_at(labels, kNone);
  std::vector<Index> sizes(labels, 0);
  for (const Index x : components) ++sizes[label[x]];
  for (const Index x : components) {
    Index& k = class_at[label[x]];
    if (k == kNone) {
      k = static_cast<Index>(out.classes.size());
      out.classes.emplace_back().components.reserve(sizes[label[x]]);
    }
    out.classes[k].components.push_back(x);
    out.class_of[x] = k;
  }
  std::vector<std::pair<std::uint64_t, Index>> firsts;
  for (ConeClasses::Class& cls : out.classes) {
    if (cls.components.size() > 1) out.all_single = false;
    firsts.clear();
    for (Index x : cls.components) {
      const Index first = g.members()[x].front();
      firsts.emplace_back(value(first), first);
    }
    std::sort(firsts.begin(), firsts.end());
    for (const auto& [v, first] : firsts) {
      if (cls.groups.empty() || cls.groups.back().value != v) cls.groups.push_back({v, {}});
      cls.groups.back().firsts.push_back(first);
    }
  }
  return out;
}

// Calls f(value sum, p, q) for every pair of groups of classes a and b (a == b: the pairs
// inside the class, q empty for two members of one group).
template <class F>
void for_group_pairs(const ConeClasses& cc, Index a, Index b, F&& f) {
  const auto& ga = cc.classes[a].groups;
  const auto& gb = cc.classes[b].groups;
  for (std::size_t i = 0; i < ga.size(); ++i) {
    for (std::size_t j = a == b ? i : 0; j < gb.size(); ++j) {
      const std::span<const Index> p = ga[i].firsts;
      const std::span<const Index> q = a == b && i == j ? std::span<const Index>{} : gb[j].firsts;
      if (q.empty() && p.size() < 2) continue;
      f(ga[i].value + gb[j].value, p, q);
    }
  }
}

// The component pairs (x, y), x < y, of two classified components whose first members'
// pair somebody skipped, so that their representative is not the first members' pair:
// the class searches leave those pairs out, and these are weighed one by one. Pairs of
// two single-component classes are left to the search, which weighs them one by one.
template <class F>
void for_each_skipped_first_pair(const PreferenceGraph& g, const ConeClasses& cc,
                                 const std::vector<bool>& classified, F&& f) {
  for (const auto& [lo, hi] : g.skipped_pairs()) {
    Index x = g.component()[lo];
    Index y = g.component()[hi];
    if (x == y || !classified[x] || !classified[y]) continue;
    if (g.members()[x].front() != lo || g.members()[y].front() != hi) continue;
    if (!g.reachability().unordered(x, y)) continue;
    const Index cx = cc.class_of[x];
    const Index cy = cc.class_of[y];
    if (cc.classes[cx].components.size() == 1 && cc.classes[cy].components.size() == 1) continue;
    if (y < x) std::swap(x, y);
    f(x, y);
  }
}

// Calls f(a, b) for every pair of classes a <= b whose components are incomparable (a ==
// b when the class has two or more), a in [first, end) or, with `some`, each of those, b
// ascending for each a, reading the components' incomparability between the classes'
// first components.
template <class F>
void for_each_incomparable_class_row(const PreferenceGraph& g, const ConeClasses& cc, F&& f,
                                     std::size_t first = 0,
                                     std::size_t end = std::numeric_limits<std::size_t>::max(),
                                     std::span<const Index> some = {}) {
  const Reachability& r = g.reachability();
  const std::size_t wpr = r.words();
  const bool all_held = r.related == g.component_count();
  std::vector<std::uint64_t> firsts(wpr, 0);
  std::vector<Index> class_at(g.component_count(), 0);
  for (std::size_t k = 0; k < cc.classes.size(); ++k) {
    const Index x = cc.classes[k].components.front();
    firsts[x / 64] |= std::uint64_t{1} << (x % 64);
    class_at[x] = static_cast<Index>(k);
  }
  std::vector<Index> row;
  const std::size_t stop = std::min(end, cc.classes.size());
  const std::size_t count = !some.empty() ? some.size() : stop > first ? stop - first : 0;
  for (std::size_t at = 0; at < count; ++at) {
    const std::size_t k = some.empty() ? first + at : some[at];
    const Index x = cc.classes[k].components.front();
    // A component standing alone has no row of its own: its words are worked out.
    const std::uint64_t* inc = all_held ? r.incomparable.row(x).data() : nullptr;
    row.clear();
    if (cc.classes[k].components.size() > 1) row.push_back(static_cast<Index>(k));
    for (std::size_t w = x / 64; w < wpr; ++w) {
      std::uint64_t word = (inc != nullptr ? inc[w] : r.incomparable_word(x, w)) & firsts[w];
      if (w == x / 64) word &= ~((std::uint64_t{2} << (x % 64)) - 1);
      for (; word != 0; word &= word - 1)
        row.push_back(class_at[w * 64 + static_cast<std::size_t>(std::countr_zero(word))]);
    }
    // Classes come in order of their first component, so the row is ascending.
    if (!row.empty()) f(static_cast<Index>(k), std::span<const Index>(row));
  }
}

template <class Key>
void append(std::vector<Comparison>& out, const PreferenceGraph& g, const GainCounter& gains,
            const Best<Key>& best, ComparisonReason reason) {
  for (const auto& e : best.entries()) {
    out.push_back(Comparison{g.candidates()[e.lo], g.candidates()[e.hi], reason,
                             pair_gains(gains, g.component()[e.lo], g.component()[e.hi]).smaller});
  }
}

template <class Head, class Key, std::size_t... I>
Head head_of(const Key& key, std::index_sequence<I...>) {
  return Head{std::get<I>(key)...};
}

// The first components of a key, as far as `Head` goes.
template <class Head, class Key>
Head head_of(const Key& key) {
  return head_of<Head>(key, std::make_index_sequence<std::tuple_size_v<Head>>{});
}

// Offers the member pairs of one pair of groups whose keys all begin with `head` and are
// then ordered by the pair: only those that could enter `best`, found by `lowest(bound,
// found)`, which answers at most the limit of `best` below `bound`.
template <class Pair, class Key, class Head, class Lowest>
void offer_members(Best<Key>& best, const Head& head, std::vector<Pair>& found, Lowest&& lowest) {
  std::optional<Pair> bound;
  if (const auto* last = best.last_if_full(); last != nullptr) {
    const Head last_head = head_of<Head>(last->key);
    if (last_head < head) return;
    if (!(head < last_head)) {
      constexpr std::size_t n = std::tuple_size_v<Head>;
      if constexpr (std::is_same_v<Pair, HashedPair>) {
        bound = HashedPair{std::get<n>(last->key), std::get<n + 1>(last->key),
                           std::get<n + 2>(last->key)};
      } else {
        bound = IndexedPair{std::get<n>(last->key), std::get<n + 1>(last->key)};
      }
    }
  }
  lowest(bound, found);
  for (const Pair& m : found) {
    if constexpr (std::is_same_v<Pair, HashedPair>) {
      best.offer(std::tuple_cat(head, std::make_tuple(m.hash, m.lo, m.hi)), m.lo, m.hi);
    } else {
      best.offer(std::tuple_cat(head, std::make_tuple(m.lo, m.hi)), m.lo, m.hi);
    }
  }
}

std::vector<Index> all_components(const PreferenceGraph& g) {
  std::vector<Index> all(g.component_count());
  for (std::size_t k = 0; k < all.size(); ++k) all[k] = static_cast<Index>(k);
  return all;
}

// The component that stands for class b beside a component of class a: its first, or
// its second when b is a.
Index partner(const ConeClasses& cc, Index a, Index b) {
  return cc.classes[b].components[a == b ? 1 : 0];
}

bool single(const ConeClasses& cc, Index a, Index b) {
  return cc.classes[a].components.size() == 1 && cc.classes[b].components.size() == 1;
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

// Threads for a search of `units` shares of work, the shared default or every usable core:
// only the caller on a small graph, where starting a thread costs more than its share.
std::size_t search_threads(std::size_t components, std::size_t units, bool every_core = false) {
  constexpr std::size_t kFewestComponents = 512;
  if (components < kFewestComponents) return 1;
  return every_core ? support::threads_for(units, support::usable_cores())
                    : support::threads_for(units);
}

// The rank_all search, over every incomparable component pair or, with `only`, over the
// pairs of which at least one component is flagged. Once the list is full, a pair whose
// gains cannot reach the last kept entry's is passed over before they are counted: it
// could not enter, so the result is the same. Components alike (ConeClasses) are weighed
// once a class; the pairs of a class then differ only by their members.
//
// The rows are shared out among threads, each keeping its own list. The final list is the
// smallest keys of their union, which are the plain search's, since a key left out of a
// thread's list had `limit` smaller ones there. A thread whose full list holds no skipped
// pair has `limit` pairs whose smaller gain is at least its last one's, so no pair below
// that can enter the final list: every thread passes over such pairs, whichever found
// the floor.
void rank_all_search(std::vector<Comparison>& out, const PreferenceGraph& g,
                     const GainCounter& gains, std::uint64_t limit, ComparisonReason reason,
                     const std::vector<bool>* only) {
  using Head = std::tuple<bool, std::uint64_t, std::uint64_t, std::uint64_t>;
  using Key =
      std::tuple<bool, std::uint64_t, std::uint64_t, std::uint64_t, std::uint64_t, Index, Index>;
  const auto& dc = g.direct_comparisons();
  const PairHasher hash(g);
  const auto flagged = [&](Index x) { return only == nullptr || (*only)[x]; };
  const auto offer_one = [&](Best<Key>& best, Index x, Index y, const Gains& pg) {
    const RepresentativePair rep = representative_pair(g, x, y);
    const auto* last = best.last_if_full();
    if (last != nullptr && rep.skipped > std::get<0>(last->key)) return;
    best.offer(Key{rep.skipped, larger_first(pg.smaller), dc[rep.lo] + dc[rep.hi],
                   larger_first(pg.larger), hash(rep.lo, rep.hi), rep.lo, rep.hi},
               rep.lo, rep.hi);
  };
  const std::vector<Index> components = all_components(g);
  const ConeClasses cc = cone_classes(
      g, gains, components, [&](Index x) -> std::uint64_t { return flagged(x) ? 1 : 0; },
      [&](Index first) -> std::uint64_t { return dc[first]; });
  constexpr std::size_t kClassBlock = 32;
  // Where rows are weighed, each row is weighed from one weighed before it, in the walk's
  // order, a share of the walk at a time: the rows of classes' first components, each
  // screened at once against the first components with rows past it. The few partners the
  // rows do not hold (a class's second component, the classes standing alone) are listed
  // beside each row, and the classes standing alone are searched by blocks after them.
  const Reachability& reach = g.reachability();
  const PairGains::Walk walk = PairGains::walk(g, gains);
  std::vector<Index> first_rows;
  std::vector<std::uint64_t> firsts;
  std::vector<Index> alone_classes;
  if (!walk.order.empty()) {
    for (std::size_t k = 0; k < cc.classes.size(); ++k) {
      if (!reach.holds(cc.classes[k].components.front()))
        alone_classes.push_back(static_cast<Index>(k));
    }
    if (!cc.all_single) {
      firsts.assign(reach.words(), 0);
      for (const auto& cls : cc.classes) {
        const Index x = cls.components.front();
        firsts[x / 64] |= std::uint64_t{1} << (x % 64);
      }
      for (const Index x : walk.order)
        if (cc.classes[cc.class_of[x]].components.front() == x) first_rows.push_back(x);
    }
  }
  const std::span<const Index> rows =
      cc.all_single ? std::span<const Index>(walk.order) : std::span<const Index>(first_rows);
  // Shares of the walk, shorter toward its end so that the threads finish together: each a
  // small part of what is left, within bounds (a share counts its first row from the whole
  // cone above).
  constexpr std::size_t kFewestRows = 16;
  constexpr std::size_t kMostRows = 128;
  std::vector<std::size_t> share_ends;
  for (std::size_t at = 0, cores = support::usable_cores(); at < rows.size();) {
    const std::size_t left = rows.size() - at;
    at += std::min(left, std::clamp(left / (2 * cores), kFewestRows, kMostRows));
    share_ends.push_back(at);
  }
  std::vector<std::uint64_t> only_words;
  if (only != nullptr) {
    only_words.assign(reach.words(), 0);
    for (std::size_t x = 0; x < g.component_count(); ++x)
      if ((*only)[x]) only_words[x / 64] |= std::uint64_t{1} << (x % 64);
  }
  const std::size_t shares = share_ends.size();
  const std::size_t units =
      !walk.order.empty() ? shares + (alone_classes.size() + kClassBlock - 1) / kClassBlock
      : cc.all_single     ? (g.component_count() + kColumnBlock - 1) / kColumnBlock
                          : (cc.classes.size() + kClassBlock - 1) / kClassBlock;
  // The rows' search is the whole of a view's wait at thousands of candidates, and goes
  // faster with every core the process may use.
  const std::size_t threads = search_threads(g.component_count(), units, true);
  const PairGains::Screening screening =
      !walk.order.empty() ? PairGains::screening(g, gains) : PairGains::Screening{};
  // The first pairs of a class of thousands (every candidate, before any answer) are one
  // unit's work: they are shared out on threads of their own, however many the rows use.
  const std::size_t member_threads =
      search_threads(g.component_count(), std::numeric_limits<std::size_t>::max());
  std::vector<Best<Key>> lists;
  lists.reserve(threads);
  for (std::size_t k = 0; k < threads; ++k)
    lists.emplace_back(limit, pair_count(g.component_count()));
  std::atomic<std::uint64_t> shared_floor{0};
  std::atomic<std::size_t> next_unit{0};
  support::side_by_side(threads, [&](std::size_t slot) {
    Best<Key>& best = lists[slot];
    PairGains pairs(g, gains);
    if (!walk.order.empty()) pairs.share(screening);
    // The floor of a pair nobody skipped is the lower one, so it serves before the
    // representative pair says whether this one was skipped.
    const auto floor_now = [&]() -> std::uint64_t {
      const auto* last = best.last_if_full();
      const std::uint64_t own =
          last != nullptr && !std::get<0>(last->key) ? kMax - std::get<1>(last->key) : 0;
      std::uint64_t seen = shared_floor.load(std::memory_order_relaxed);
      while (seen < own &&
             !shared_floor.compare_exchange_weak(seen, own, std::memory_order_relaxed)) {
      }
      return std::max(own, seen);
    };
    std::vector<Index> listed;
    std::vector<Index> kept;
    std::vector<PairGains::Both> kept_sides;
    std::vector<HashedPair> found;
    // The pairs of x with the first `screened` of `kept`; with `column`, the pairs (y, x), of
    // single classes.
    const auto offer_kept = [&](Index x, std::size_t screened, bool column) {
      for (std::size_t k = 0; k < screened; ++k) {
        if (column) {
          const std::optional<Gains> pg =
              pair_gains_from(gains, pairs, kept[k], x, floor_now(), &kept_sides[k], true);
          if (pg) offer_one(best, kept[k], x, *pg);
          continue;
        }
        const Index y = kept[k];
        const std::optional<Gains> pg =
            pair_gains_from(gains, pairs, x, y, floor_now(), &kept_sides[k], true);
        if (!pg) continue;
        const Index a = cc.class_of[x];
        const Index b = cc.class_of[y];
        if (single(cc, a, b)) {
          offer_one(best, x, y, *pg);
          continue;
        }
        for_group_pairs(
            cc, a, b,
            [&](std::uint64_t compared, std::span<const Index> p, std::span<const Index> q) {
              const Head head{false, larger_first(pg->smaller), compared, larger_first(pg->larger)};
              offer_members(best, head, found,
                            [&](const std::optional<HashedPair>& bound, auto& f) {
                              lowest_hashed_pairs(hash, p, q, g.skipped_pairs(), best.limit(),
                                                  bound, f, member_threads);
                            });
            });
      }
    };
    // The pairs of x with each of `ys`.
    const auto weigh = [&](Index x, std::span<const Index> ys, bool column) {
      // The floor only rises, so a pair screened out at the row's floor could not enter
      // later.
      if (kept.size() < ys.size()) {
        kept.resize(ys.size());
        kept_sides.resize(ys.size());
      }
      offer_kept(x,
                 column ? pairs.screen_column(x, ys, floor_now(), kept.data(), kept_sides.data())
                        : pairs.screen(x, ys, floor_now(), kept.data(), kept_sides.data()),
                 column);
    };
    // The pairs of class a's row, its first component's row weighed from another first
    // where it has rows.
    const auto class_row = [&](Index a, std::span<const Index> row) {
      const Index x = cc.classes[a].components.front();
      if (!walk.order.empty() && reach.holds(x)) pairs.weigh_after(walk, x);
      listed.clear();
      for (Index b : row) {
        const Index y = partner(cc, a, b);
        if (flagged(x) || flagged(y)) listed.push_back(y);
      }
      weigh(x, listed, false);
    };
    for (std::size_t unit; (unit = next_unit.fetch_add(1)) < units;) {
      if (!walk.order.empty() && unit < shares) {
        if (kept.size() < g.component_count()) {
          kept.resize(g.component_count());
          kept_sides.resize(g.component_count());
        }
        for (std::size_t k = unit == 0 ? 0 : share_ends[unit - 1]; k < share_ends[unit]; ++k) {
          // The pairs of x with the components past it; those before it are theirs.
          const Index x = rows[k];
          pairs.weigh_after(walk, x);
          offer_kept(x,
                     pairs.screen_after(x, only == nullptr ? nullptr : only_words.data(),
                                        firsts.empty() ? nullptr : firsts.data(), floor_now(),
                                        kept.data(), kept_sides.data()),
                     false);
          listed.clear();
          const auto& own = cc.classes[cc.class_of[x]].components;
          if (own.size() > 1 && (flagged(x) || flagged(own[1]))) listed.push_back(own[1]);
          for (const Index k : alone_classes) {
            const Index y = cc.classes[k].components.front();
            if (flagged(x) || flagged(y)) listed.push_back(y);
          }
          if (!listed.empty()) weigh(x, listed, false);
        }
        continue;
      }
      if (!walk.order.empty()) {
        const std::size_t from = (unit - shares) * kClassBlock;
        const std::size_t end = std::min(alone_classes.size(), from + kClassBlock);
        for_each_incomparable_class_row(
            g, cc, class_row, 0, 0,
            std::span<const Index>(alone_classes).subspan(from, end - from));
        continue;
      }
      if (cc.all_single) {
        pairs.weigh_rows(static_cast<Index>(unit * kColumnBlock));
        for_each_incomparable_column(g, unit, unit + 1,
                                     [&](Index y, std::span<const Index> column) {
                                       std::span<const Index> xs = column;
                                       if (!flagged(y)) {
                                         listed.clear();
                                         for (Index x : column) {
                                           if (flagged(x)) listed.push_back(x);
                                         }
                                         xs = listed;
                                       }
                                       weigh(y, xs, true);
                                     });
        continue;
      }
      for_each_incomparable_class_row(g, cc, class_row, unit * kClassBlock,
                                      (unit + 1) * kClassBlock);
    }
  });
  Best<Key> best(limit, pair_count(g.component_count()));
  for (const Best<Key>& list : lists) {
    for (const auto& e : list.entries()) best.offer(e.key, e.lo, e.hi);
  }
  if (!cc.all_single) {
    const std::vector<bool> classified(g.component_count(), true);
    for_each_skipped_first_pair(g, cc, classified, [&](Index x, Index y) {
      if (flagged(x) || flagged(y)) offer_one(best, x, y, pair_gains(gains, x, y));
    });
  }
  append(out, g, gains, best, reason);
}

// Calls f(a, b) for every pair of classes a, b whose components are incomparable (a == b
// for a class of two or more, else each pair once, in no particular order). Classes of
// components without rows come first: their pairs mostly hold the best keys of the
// searches that meet classes this way, and a search that finds those first passes over
// the rest before their members are weighed.
template <class F>
void for_each_class_pair(const PreferenceGraph& g, const ConeClasses& cc, F&& f) {
  const Reachability& r = g.reachability();
  std::vector<Index> order(cc.classes.size());
  for (std::size_t k = 0; k < order.size(); ++k) order[k] = static_cast<Index>(k);
  std::stable_partition(order.begin(), order.end(),
                        [&](Index k) { return !r.holds(cc.classes[k].components.front()); });
  for (std::size_t i = 0; i < order.size(); ++i) {
    const Index a = order[i];
    if (cc.classes[a].components.size() > 1) f(a, a);
    for (std::size_t j = i + 1; j < order.size(); ++j) {
      const Index b = order[j];
      if (r.unordered(cc.classes[a].components.front(), cc.classes[b].components.front())) f(a, b);
    }
  }
}

std::vector<bool> flags_of(const PreferenceGraph& g, std::span<const Index> components) {
  std::vector<bool> flags(g.component_count(), false);
  for (Index x : components) flags[x] = true;
  return flags;
}

void pick_one_phase(std::vector<Comparison>& out, const PreferenceGraph& g,
                    const GainCounter& gains, std::uint64_t limit) {
  std::vector<Index> tops;
  for (std::size_t c = 0; c < g.component_count(); ++c) {
    if (g.above_count()[c] == 0) tops.push_back(static_cast<Index>(c));
  }
  if (tops.size() < 2) return;
  using Head = std::tuple<bool, std::uint64_t>;
  using Key = std::tuple<bool, std::uint64_t, Index, Index>;
  Best<Key> best(limit, pair_count(tops.size()));
  const auto& below = g.below_count();
  // Two tops never stand above one another.
  const auto offer_one = [&](Index x, Index y) {
    const RepresentativePair rep = representative_pair(g, x, y);
    best.offer(Key{rep.skipped, larger_first(below[x] + below[y]), rep.lo, rep.hi}, rep.lo, rep.hi);
  };
  const auto none = [](Index) -> std::uint64_t { return 0; };
  const ConeClasses cc = cone_classes(g, gains, tops, none, none);
  if (cc.all_single) {
    for (std::size_t p = 0; p < tops.size(); ++p)
      for (std::size_t q = p + 1; q < tops.size(); ++q) offer_one(tops[p], tops[q]);
  } else {
    std::vector<IndexedPair> found;
    for_each_class_pair(g, cc, [&](Index a, Index b) {
      const Index x = cc.classes[a].components.front();
      const Index y = partner(cc, a, b);
      if (single(cc, a, b)) return offer_one(x, y);
      for_group_pairs(
          cc, a, b, [&](std::uint64_t, std::span<const Index> p, std::span<const Index> q) {
            offer_members(best, Head{false, larger_first(below[x] + below[y])}, found,
                          [&](const std::optional<IndexedPair>& bound, auto& f) {
                            lowest_indexed_pairs(p, q, g.skipped_pairs(), best.limit(), bound, f);
                          });
          });
    });
    for_each_skipped_first_pair(g, cc, flags_of(g, tops), offer_one);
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
  const std::uint64_t n = g.size();
  const auto& above = g.above_count();
  const auto& below = g.below_count();
  // Each component's places, from its counts: the pairs below are kept by key, whatever
  // order they are met in, so the bounds need no sorting.
  std::vector<bool> straddles(c, false);
  std::vector<bool> inside(c, false);
  bool any = false;
  for (std::size_t x = 0; x < c; ++x) {
    const std::uint64_t from = above[x] + 1;
    const std::uint64_t to = n - below[x];
    inside[x] = to <= k;
    straddles[x] = from <= k && k < to;
    any = any || straddles[x];
  }
  if (!any) return;

  // Competing for the places left: everything above is already sure to be on the list.
  // A component with nothing above needs no row read: the many standing alone.
  const Reachability& r = g.reachability();
  std::vector<Index> eligible;  // ascending
  for (std::size_t x = 0; x < c; ++x) {
    if (!straddles[x]) continue;
    bool sure_above = true;
    if (above[x] != 0) {
      const auto row = r.at_most.row(x);
      for (std::size_t w = 0; w < row.size() && sure_above; ++w) {
        for (std::uint64_t bits = row[w]; bits != 0; bits &= bits - 1) {
          const std::size_t y = w * 64 + static_cast<std::size_t>(std::countr_zero(bits));
          if (y != x && !inside[y]) sure_above = false;
        }
      }
    }
    if (sure_above) eligible.push_back(static_cast<Index>(x));
  }

  using Head = std::tuple<bool, std::uint64_t, std::uint64_t>;
  using Key = std::tuple<bool, std::uint64_t, std::uint64_t, std::uint64_t, Index, Index>;
  Best<Key> best(limit, pair_count(eligible.size()));
  const PairHasher hash(g);
  const auto head_of_pair = [&](bool skipped, Index P, Index Q) {
    const std::uint64_t bp = below[P];
    const std::uint64_t bq = below[Q];
    return Head{skipped, bp + bq, bp > bq ? bp - bq : bq - bp};
  };
  const auto offer_one = [&](Index P, Index Q) {
    const RepresentativePair rep = representative_pair(g, P, Q);
    const Head head = head_of_pair(rep.skipped, P, Q);
    // A pair that cannot enter the full list is passed over before its hash is taken.
    if (const auto* last = best.last_if_full(); last != nullptr) {
      if (head_of<Head>(last->key) < head) return;
    }
    best.offer(Key{std::get<0>(head), std::get<1>(head), std::get<2>(head), hash(rep.lo, rep.hi),
                   rep.lo, rep.hi},
               rep.lo, rep.hi);
  };
  // Thousands of candidates standing alone are one class, whose first pairs by hash are
  // the search's longest part; nothing else here runs on threads.
  const std::size_t threads = search_threads(c, std::numeric_limits<std::size_t>::max());
  const auto none = [](Index) -> std::uint64_t { return 0; };
  const ConeClasses cc = cone_classes(g, gains, eligible, none, none);
  if (cc.all_single) {
    for (std::size_t p = 0; p < eligible.size(); ++p) {
      for (std::size_t q = p + 1; q < eligible.size(); ++q) {
        if (g.reachability().unordered(eligible[p], eligible[q]))
          offer_one(eligible[p], eligible[q]);
      }
    }
  } else {
    std::vector<HashedPair> found;
    for_each_class_pair(g, cc, [&](Index a, Index b) {
      const Index x = cc.classes[a].components.front();
      const Index y = partner(cc, a, b);
      if (single(cc, a, b)) return offer_one(x, y);
      for_group_pairs(cc, a, b,
                      [&](std::uint64_t, std::span<const Index> p, std::span<const Index> q) {
                        offer_members(best, head_of_pair(false, x, y), found,
                                      [&](const std::optional<HashedPair>& bound, auto& f) {
                                        lowest_hashed_pairs(hash, p, q, g.skipped_pairs(),
                                                            best.limit(), bound, f, threads);
                                      });
                      });
    });
    for_each_skipped_first_pair(g, cc, flags_of(g, eligible), offer_one);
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
  const auto offer_one = [&](Index x, Index y) {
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
  };
  const std::vector<Index> components = all_components(g);
  const ConeClasses cc = cone_classes(
      g, gains, components, [](Index) -> std::uint64_t { return 0; },
      [&](Index first) -> std::uint64_t { return dc[first]; });
  if (cc.all_single) {
    // The pairs come by ascending comparisons of their first members, so once the list is
    // full the first level it cannot reach ends the search. A pair whose first members
    // somebody skipped may stand for other members: those are weighed first, one by one.
    std::vector<std::vector<Index>> by_compared;
    for (std::size_t x = 0; x < g.component_count(); ++x) {
      const std::uint64_t v = dc[g.members()[x].front()];
      if (by_compared.size() <= v) by_compared.resize(v + 1);
      by_compared[v].push_back(static_cast<Index>(x));
    }
    for (const auto& [lo, hi] : g.skipped_pairs()) {
      const Index x = g.component()[lo];
      const Index y = g.component()[hi];
      if (x != y && g.members()[x].front() == lo && g.members()[y].front() == hi &&
          g.reachability().unordered(x, y))
        offer_one(std::min(x, y), std::max(x, y));
    }
    const auto pair_at = [&](Index x, Index y) {
      if (!g.reachability().unordered(x, y)) return;
      const IndexPair firsts = std::minmax(g.members()[x].front(), g.members()[y].front());
      if (g.skipped_pairs().contains(firsts)) return;
      offer_one(std::min(x, y), std::max(x, y));
    };
    const std::size_t levels = by_compared.empty() ? 0 : 2 * by_compared.size() - 1;
    for (std::uint64_t level = 0; level < levels; ++level) {
      if (const auto* last = best.last_if_full(); last != nullptr) {
        if (std::make_pair(std::get<0>(last->key), std::get<1>(last->key)) <
            std::make_pair(false, level))
          break;
      }
      for (std::uint64_t v = level >= by_compared.size() ? level - by_compared.size() + 1 : 0;
           2 * v <= level; ++v) {
        const auto& xs = by_compared[v];
        const auto& ys = by_compared[level - v];
        if (2 * v == level) {
          for (std::size_t i = 0; i < xs.size(); ++i)
            for (std::size_t j = i + 1; j < xs.size(); ++j) pair_at(xs[i], xs[j]);
        } else {
          for (Index x : xs)
            for (Index y : ys) pair_at(x, y);
        }
      }
    }
  } else {
    std::vector<IndexedPair> found;
    for_each_incomparable_class_row(g, cc, [&](Index a, std::span<const Index> row) {
      const Index x = cc.classes[a].components.front();
      for (Index b : row) {
        const Index y = partner(cc, a, b);
        if (single(cc, a, b)) {
          offer_one(x, y);
          continue;
        }
        std::optional<Gains> pg;  // counted once a group pair may enter
        for_group_pairs(
            cc, a, b,
            [&](std::uint64_t compared, std::span<const Index> p, std::span<const Index> q) {
              if (const auto* last = best.last_if_full(); last != nullptr) {
                if (head_of<std::tuple<bool, std::uint64_t>>(last->key) <
                    std::make_tuple(false, compared))
                  return;
              }
              if (!pg) pg = pair_gains(gains, x, y);
              using Head = std::tuple<bool, std::uint64_t, std::uint64_t>;
              offer_members(best, Head{false, compared, larger_first(pg->smaller)}, found,
                            [&](const std::optional<IndexedPair>& bound, auto& f) {
                              lowest_indexed_pairs(p, q, g.skipped_pairs(), best.limit(), bound, f);
                            });
            });
      }
    });
    for_each_skipped_first_pair(g, cc, std::vector<bool>(g.component_count(), true), offer_one);
  }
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
  const Reachability& r = graph.reachability();
  if (!r.holds(a) || !r.holds(b))
    return gain_beside_alone(a, b, r.holds(a) ? r.at_most.count_row(a) : 1,
                             r.holds(b) ? r.at_least.count_row(b) : 1);
  return count_from_above(graph, b, [&](const auto& visit) {
    for (Index x : graph.at_or_above()[a]) visit(x);
  });
}

GainCounter::GainCounter(const PreferenceGraph& graph)
    : graph_(graph),
      up_(graph.reachability().at_most),
      up_count_(graph.component_count(), 1),
      down_count_(graph.component_count(), 1) {
  // The cones above come from `up_`, so the graph's lists of them are never made here.
  const Reachability& r = graph.reachability();
  for (std::size_t a = 0; a < r.related; ++a) {
    up_count_[a] = up_.count_row(a);
    down_count_[a] = r.at_least.count_row(a);
  }
}

// Incomparability is symmetric, so the pairs can as well be counted from b's cone.
std::uint64_t GainCounter::gain(Index a, Index b) const {
  const Reachability& r = graph_.reachability();
  if (!r.holds(a) || !r.holds(b)) return gain_beside_alone(a, b, up_count_[a], down_count_[b]);
  if (up_count_[a] <= down_count_[b])
    return count_from_above(graph_, b, [&](const auto& visit) { up_.for_each_in_row(a, visit); });
  std::uint64_t total = 0;
  const auto above_a = up_.row(a);
  r.at_least.for_each_in_row(b, [&](std::size_t y) {
    total += count_and(above_a.data(), r.incomparable.row(y).data(), above_a.size());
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
