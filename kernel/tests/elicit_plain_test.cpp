// The informative comparisons against the plain rule, on generated decisions, every goal,
// several limits and both kinds of party: every pair examined, every gain counted bit by
// bit from its definition, every key offered in full, nothing passed over early.
#include <gtest/gtest.h>

#include <algorithm>
#include <bit>
#include <cstdint>
#include <limits>
#include <map>
#include <random>
#include <span>
#include <string>
#include <tuple>
#include <vector>

#include <fmt/format.h>

#include "kernel/elicit.hpp"
#include "kernel/pair_gains.hpp"
#include "kernel/tests/generated_decisions.hpp"
#include "support/fnv.hpp"

namespace parimonde::kernel {
namespace {

using testing::Decision;
using testing::generated;
using testing::generated_order;
using testing::goals_for;
using testing::with_classes;

constexpr std::uint64_t kMax = ~std::uint64_t{0};

// The directional gains of the graph under test, each counted from its definition the
// first time it is asked for: a row of words at a time (which needs no more than the
// definition), so that decisions of thousands of candidates stay quick.
const PreferenceGraph* gains_of = nullptr;
std::vector<std::uint64_t> gain_table;

// Every component's cones and incomparable ones over all components, set pair by pair
// from the relation of their first members, so that the rule reads nothing of how the
// graph keeps its rows.
struct FullRows {
  BitMatrix at_least;      // (x, y): y is x or below it
  BitMatrix at_most;       // (x, y): y is x or above it
  BitMatrix incomparable;  // (x, y): neither above the other
};
FullRows plain_rows;

void tabulate(const PreferenceGraph& g) {
  gains_of = &g;
  gain_table.assign(g.component_count() * g.component_count(), kMax);
  const std::size_t c = g.component_count();
  plain_rows = {BitMatrix(c), BitMatrix(c), BitMatrix(c)};
  for (Index x = 0; x < c; ++x) {
    plain_rows.at_least.set(x, x);
    plain_rows.at_most.set(x, x);
    for (Index y = 0; y < c; ++y) {
      if (x == y) continue;
      const Relation r = g.relation_by_index(g.members()[x].front(), g.members()[y].front());
      if (r.code == Relation::GREATER) {
        plain_rows.at_least.set(x, y);
        plain_rows.at_most.set(y, x);
      } else if (r.code == Relation::UNKNOWN) {
        plain_rows.incomparable.set(x, y);
      }
    }
  }
}

std::uint64_t plain_gain(const PreferenceGraph& g, Index a, Index b) {
  std::uint64_t& gain = gain_table[a * g.component_count() + b];
  if (gain != kMax) return gain;
  gain = 0;
  const auto below_b = plain_rows.at_least.row(b);
  std::vector<Index> above_a;
  plain_rows.at_most.for_each_in_row(
      a, [&](std::size_t x) { above_a.push_back(static_cast<Index>(x)); });
  for (Index x : above_a) {
    const auto aside = plain_rows.incomparable.row(x);
    for (std::size_t w = 0; w < below_b.size(); ++w)
      gain += static_cast<std::uint64_t>(std::popcount(below_b[w] & aside[w]));
  }
  return gain;
}

std::uint64_t smaller_gain(const PreferenceGraph& g, Index x, Index y) {
  return std::min(plain_gain(g, x, y), plain_gain(g, y, x));
}

std::uint64_t larger_gain(const PreferenceGraph& g, Index x, Index y) {
  return std::max(plain_gain(g, x, y), plain_gain(g, y, x));
}

std::tuple<bool, Index, Index> plain_representative(const PreferenceGraph& g, Index x, Index y) {
  std::tuple<bool, Index, Index> best{true, kMax, kMax};
  for (Index a : g.members()[x]) {
    for (Index b : g.members()[y]) {
      const Index lo = std::min(a, b), hi = std::max(a, b);
      best = std::min(best, std::make_tuple(g.skipped_pairs().contains(lo, hi), lo, hi));
    }
  }
  return best;
}

std::uint64_t hash(const PreferenceGraph& g, Index lo, Index hi) {
  return support::pair_hash(g.candidates()[lo].view(), g.candidates()[hi].view());
}

// Every offered key with its pair; the best are the smallest keys.
template <class Key>
struct Offers {
  std::vector<std::pair<Key, std::pair<Index, Index>>> all;
  void offer(const Key& k, Index lo, Index hi) { all.push_back({k, {lo, hi}}); }
  void append(std::vector<Comparison>& out, const PreferenceGraph& g, std::uint64_t limit,
              ComparisonReason reason) {
    std::sort(all.begin(), all.end());
    for (std::size_t i = 0; i < all.size() && i < limit; ++i) {
      const auto [lo, hi] = all[i].second;
      out.push_back({g.candidates()[lo], g.candidates()[hi], reason,
                     smaller_gain(g, g.component()[lo], g.component()[hi])});
    }
  }
};

void plain_rank_all(std::vector<Comparison>& out, const PreferenceGraph& g, std::uint64_t limit,
                    ComparisonReason reason, const std::vector<bool>* only) {
  Offers<std::tuple<bool, std::uint64_t, std::uint64_t, std::uint64_t, std::uint64_t, Index, Index>>
      offers;
  const auto& dc = g.direct_comparisons();
  for (Index x = 0; x < g.component_count(); ++x) {
    for (Index y = x + 1; y < g.component_count(); ++y) {
      if (!plain_rows.incomparable.test(x, y)) continue;
      if (only != nullptr && !(*only)[x] && !(*only)[y]) continue;
      const auto [skipped, lo, hi] = plain_representative(g, x, y);
      offers.offer({skipped, kMax - smaller_gain(g, x, y), dc[lo] + dc[hi],
                    kMax - larger_gain(g, x, y), hash(g, lo, hi), lo, hi},
                   lo, hi);
    }
  }
  offers.append(out, g, limit, reason);
}

void plain_shortlist(std::vector<Comparison>& out, const PreferenceGraph& g, std::uint64_t k,
                     std::uint64_t limit) {
  if (k == 0) return;
  if (k >= g.size())
    return plain_rank_all(out, g, limit, ComparisonReason::MAXIMIZE_INFERENCE, nullptr);
  std::vector<bool> straddles(g.component_count()), inside(g.component_count());
  std::vector<Index> straddling;
  for (const GroupBounds& b : group_bounds(g)) {
    inside[b.component] = b.to <= k;
    if (b.from <= k && k < b.to) {
      straddles[b.component] = true;
      straddling.push_back(b.component);
    }
  }
  if (straddling.empty()) return;
  std::vector<Index> eligible;
  for (Index s : straddling) {
    bool all_inside = true;
    for (Index y : g.at_or_above()[s]) all_inside = all_inside && (y == s || inside[y]);
    if (all_inside) eligible.push_back(s);
  }
  Offers<std::tuple<bool, std::uint64_t, std::uint64_t, std::uint64_t, Index, Index>> offers;
  const auto& below = g.below_count();
  for (std::size_t p = 0; p < eligible.size(); ++p) {
    for (std::size_t q = p + 1; q < eligible.size(); ++q) {
      const Index P = eligible[p], Q = eligible[q];
      if (!plain_rows.incomparable.test(P, Q)) continue;
      const auto [skipped, lo, hi] = plain_representative(g, P, Q);
      const std::uint64_t bp = below[P], bq = below[Q];
      offers.offer({skipped, bp + bq, bp > bq ? bp - bq : bq - bp, hash(g, lo, hi), lo, hi}, lo,
                   hi);
    }
  }
  if (!offers.all.empty())
    return offers.append(out, g, limit, ComparisonReason::SHORTLIST_BOUNDARY);
  plain_rank_all(out, g, limit, ComparisonReason::SHORTLIST_BOUNDARY, &straddles);
}

std::vector<Comparison> plain_rule(const PreferenceGraph& g, const RankingGoal& goal,
                                   std::uint64_t limit, const Party& party) {
  std::vector<Comparison> out;
  if (limit == 0 || g.size() < 2) return out;
  const auto& dc = g.direct_comparisons();
  if (goal.kind == RankingGoal::Kind::Explore) {
    Offers<std::tuple<bool, std::uint64_t, std::uint64_t, Index, Index>> offers;
    for (Index x = 0; x < g.component_count(); ++x) {
      for (Index y = x + 1; y < g.component_count(); ++y) {
        if (!plain_rows.incomparable.test(x, y)) continue;
        const auto [skipped, lo, hi] = plain_representative(g, x, y);
        offers.offer({skipped, dc[lo] + dc[hi], kMax - smaller_gain(g, x, y), lo, hi}, lo, hi);
      }
    }
    offers.append(out, g, limit, ComparisonReason::UNEXPLORED);
    return out;
  }
  std::map<std::pair<Index, Index>, DirectRelation::Assertion> asked;
  for (const ConflictParties& cp : g.conflict_parties()) {
    const auto* own = cp.find(party);
    if (own == nullptr) continue;
    for (const DirectRelation& r : *own) {
      const auto i = g.index_of(r.first), j = g.index_of(r.second);
      if (!i || !j) continue;
      const std::pair<Index, Index> pair = std::minmax(*i, *j);
      if (g.skipped_pairs().contains(pair) || g.superseded_keys().contains({pair, party})) continue;
      auto [it, inserted] = asked.emplace(pair, r.assertion);
      if (!inserted) it->second = std::min(it->second, r.assertion);
    }
  }
  std::vector<std::tuple<DirectRelation::Assertion, Index, Index>> order;
  for (const auto& [pair, assertion] : asked)
    order.emplace_back(assertion, pair.first, pair.second);
  std::sort(order.begin(), order.end());
  for (const auto& [assertion, lo, hi] : order) {
    if (out.size() >= limit) return out;
    out.push_back({g.candidates()[lo], g.candidates()[hi], ComparisonReason::RESOLVE_CONFLICT, 0});
  }
  const std::uint64_t remaining = limit - out.size();
  if (goal.kind == RankingGoal::Kind::RankAll) {
    plain_rank_all(out, g, remaining, ComparisonReason::MAXIMIZE_INFERENCE, nullptr);
  } else if (goal.kind == RankingGoal::Kind::Shortlist) {
    plain_shortlist(out, g, goal.k, remaining);
  } else {
    std::vector<Index> tops;
    for (Index c = 0; c < g.component_count(); ++c)
      if (g.above_count()[c] == 0) tops.push_back(c);
    Offers<std::tuple<bool, std::uint64_t, Index, Index>> offers;
    for (std::size_t p = 0; p < tops.size(); ++p) {
      for (std::size_t q = p + 1; q < tops.size(); ++q) {
        const auto [skipped, lo, hi] = plain_representative(g, tops[p], tops[q]);
        offers.offer(
            {skipped, kMax - (g.below_count()[tops[p]] + g.below_count()[tops[q]]), lo, hi}, lo,
            hi);
      }
    }
    offers.append(out, g, remaining, ComparisonReason::NARROW_TOP);
  }
  return out;
}

// Calls f(x, y) for up to about `most` incomparable component pairs x < y, spread evenly.
template <class F>
void for_each_incomparable_sample(const PreferenceGraph& g, std::mt19937& rng, std::size_t most,
                                  F&& f) {
  std::vector<std::pair<Index, Index>> all;
  for (Index x = 0; x < g.component_count(); ++x)
    for (Index y = x + 1; y < g.component_count(); ++y)
      if (plain_rows.incomparable.test(x, y)) all.emplace_back(x, y);
  std::shuffle(all.begin(), all.end(), rng);
  if (all.size() > most) all.resize(most);
  for (const auto& [x, y] : all) f(x, y);
}

std::vector<std::string> described(const std::vector<Comparison>& cs) {
  std::vector<std::string> out;
  for (const Comparison& c : cs)
    out.push_back(fmt::format("{}-{} {} {}", c.left, c.right, token(c.reason), c.expected_gain));
  return out;
}

// How many lists were compared, and how many of them proposed a pair of a goal search.
struct Tally {
  int compared = 0;
  int searched = 0;
};

// `light`: fewer goals and limits and the owner only, for decisions of thousands.
void expect_same_lists(const Decision& d, const std::string& label, Tally& tally,
                       bool light = false) {
  auto graph = PreferenceGraph::build_inner(d.candidates, d.events, d.retired);
  ASSERT_TRUE(graph) << label;
  tabulate(*graph);
  const std::size_t n = d.candidates.size();
  std::vector<Party> parties = {Party::owner(), Party::judge_of("judge", {"TEXT"})};
  std::vector<RankingGoal> goals = goals_for(n);
  std::vector<std::uint64_t> limits = {1, 3, 1000};
  if (light) {
    parties.erase(parties.begin() + 1);
    goals = {RankingGoal::pick_one(), RankingGoal::rank_all(), RankingGoal::explore(),
             RankingGoal::shortlist(1), RankingGoal::shortlist(n / 2)};
    limits = {1, 4};
  }
  for (const RankingGoal& goal : goals) {
    for (const Party& party : parties) {
      for (std::uint64_t limit : limits) {
        const auto fast = informative_comparisons(*graph, goal, limit, party);
        ++tally.compared;
        tally.searched += std::any_of(fast.begin(), fast.end(), [](const Comparison& c) {
          return c.reason != ComparisonReason::RESOLVE_CONFLICT;
        });
        ASSERT_EQ(described(fast), described(plain_rule(*graph, goal, limit, party)))
            << label << ", goal " << json_text(goal) << ", limit " << limit << ", "
            << (party.is_owner() ? "owner" : "judge");
      }
    }
  }
}

TEST(InformativeComparisonsPlainRule, SameListsOnSmallDecisions) {
  std::mt19937 rng(20261227);
  Tally tally;
  for (int round = 0; round < 600; ++round) {
    const std::size_t n = std::uniform_int_distribution<std::size_t>(0, 14)(rng);
    const std::size_t answers = std::uniform_int_distribution<std::size_t>(0, 3 * n + 2)(rng);
    expect_same_lists(generated(rng, n, answers), fmt::format("round {}", round), tally);
    if (HasFatalFailure()) return;
  }
  // The generator must mostly make decisions with something left to ask.
  EXPECT_GT(tally.searched, tally.compared / 3);
}

// With many answers turned into skips, a full list can end on a skipped pair while pairs
// nobody skipped, with smaller gains, are still to be visited.
TEST(InformativeComparisonsPlainRule, SameListsWhenManyPairsAreSkipped) {
  std::mt19937 rng(5077);
  Tally tally;
  for (int round = 0; round < 300; ++round) {
    const std::size_t n = std::uniform_int_distribution<std::size_t>(2, 14)(rng);
    const std::size_t answers = std::uniform_int_distribution<std::size_t>(n, 3 * n + 2)(rng);
    Decision d = generated(rng, n, answers);
    for (PreferenceEvent& e : d.events) {
      if (std::uniform_int_distribution<int>(0, 2)(rng) == 0) e.outcome = Outcome::skip();
    }
    expect_same_lists(d, fmt::format("round {}", round), tally);
    if (HasFatalFailure()) return;
  }
  EXPECT_GT(tally.searched, tally.compared / 3);
}

// Over 64 components the rows span several words and the gains several bit planes.
TEST(InformativeComparisonsPlainRule, SameListsOnWideDecisions) {
  std::mt19937 rng(78);
  Tally tally;
  for (int round = 0; round < 6; ++round) {
    const std::size_t n = std::uniform_int_distribution<std::size_t>(65, 110)(rng);
    const std::size_t answers = std::uniform_int_distribution<std::size_t>(n / 2, 3 * n)(rng);
    expect_same_lists(generated(rng, n, answers), fmt::format("round {}", round), tally);
    if (HasFatalFailure()) return;
  }
  EXPECT_GT(tally.searched, tally.compared / 2);
}

// Classes of components alike: thousands nobody judged, a star's losers, tie groups
// nothing else touches, with skips among them; the searches weigh each class once.
TEST(InformativeComparisonsPlainRule, SameListsWhenManyCandidatesAreAlike) {
  std::mt19937 rng(4545);
  Tally tally;
  for (int round = 0; round < 200; ++round) {
    const std::size_t n = std::uniform_int_distribution<std::size_t>(2, 60)(rng);
    expect_same_lists(with_classes(rng, n), fmt::format("round {}", round), tally);
    if (HasFatalFailure()) return;
  }
  for (std::size_t n : {300, 700, 1200, 2000}) {
    expect_same_lists(with_classes(rng, n), fmt::format("{} candidates", n), tally, true);
    if (HasFatalFailure()) return;
  }
  EXPECT_GT(tally.searched, tally.compared / 2);
}

// The sides of a pair from their definition: the cone above a less the one above b, the
// cone below b less the one below a.
PairGains::Sides plain_sides(Index a, Index b) {
  const auto count_less = [](std::span<const std::uint64_t> x, std::span<const std::uint64_t> y) {
    std::uint64_t n = 0;
    for (std::size_t w = 0; w < x.size(); ++w)
      n += static_cast<std::uint64_t>(std::popcount(x[w] & ~y[w]));
    return n;
  };
  return {count_less(plain_rows.at_most.row(a), plain_rows.at_most.row(b)),
          count_less(plain_rows.at_least.row(b), plain_rows.at_least.row(a))};
}

// Candidates nobody related to any other, standing alone beside judged ones of every
// kind (chains, cycles, ties, contradictions), their ids spread among the judged: none,
// one or two (every other component then has cones of its own), or most of them, up to
// thousands, with skips and a withdrawn answer touching them.
TEST(InformativeComparisonsPlainRule, SameListsBesideCandidatesStandingAlone) {
  std::mt19937 rng(45045);
  Tally tally;
  for (int round = 0; round < 150; ++round) {
    const std::size_t n = std::uniform_int_distribution<std::size_t>(2, 50)(rng);
    const std::size_t unjudged = round % 3 == 0   ? round % 2 + 1
                                 : round % 3 == 1 ? n / 2
                                                  : n - 1 - round % 2;
    expect_same_lists(testing::beside_unjudged(rng, n, unjudged),
                      fmt::format("round {}, {} of {} unjudged", round, unjudged, n), tally);
    if (HasFatalFailure()) return;
  }
  for (const auto& [n, unjudged] :
       {std::pair<std::size_t, std::size_t>{300, 1}, {400, 2}, {600, 450}, {2000, 1900}}) {
    expect_same_lists(testing::beside_unjudged(rng, n, unjudged),
                      fmt::format("{} of {} unjudged", unjudged, n), tally, true);
    if (HasFatalFailure()) return;
  }
  EXPECT_GT(tally.searched, tally.compared / 2);
}

// Many answers a candidate on pairs drawn anywhere in a hidden order: nearly every
// component has cones of its own, the gains run into the thousands and a pair's two
// sides hold hundreds of components, so a count short of the floor is cut short. Every
// way of counting bits the processor has gives the same sides, screens and gains, and so
// do rows weighed at once, after a few pairs, or ahead of their pairs by blocks; the pairs
// come in random order, so blocks of rows take each other's places.
TEST(InformativeComparisonsPlainRule, PairGainsAreExactOrBelowTheFloor) {
  std::mt19937 rng(1045);
  for (std::size_t n : {90, 250, 600}) {
    const Decision d = generated_order(rng, n, 10 * n);
    auto graph = PreferenceGraph::build_inner(d.candidates, d.events, d.retired);
    ASSERT_TRUE(graph);
    tabulate(*graph);
    const GainCounter counter(*graph);
    ASSERT_GT(graph->component_count(), n * 9 / 10);
    for (const PairGains::Counting way : {PairGains::Counting::Portable,
                                          PairGains::Counting::Instruction,
                                          PairGains::Counting::Wide}) {
      if (!PairGains::can_count(way)) continue;
      // Every side credited ahead of its turn, only the long ones, and none.
      for (std::size_t worth :
           {std::size_t{0}, PairGains::kWorthCrediting, std::numeric_limits<std::size_t>::max()}) {
        const std::string label = fmt::format("{} candidates, way {}, crediting past {}", n,
                                              static_cast<int>(way), worth);
        PairGains pairs(*graph, counter, worth, way);
        PairGains weighed_at_once(*graph, counter, worth, way, 0);
        PairGains weighed_later(*graph, counter, worth, way);
        PairGains weighed_ahead(*graph, counter, worth, way);
        std::size_t cut_short = 0;
        std::size_t checked = 0;
        for_each_incomparable_sample(*graph, rng, 4000, [&](Index a, Index b) {
          if (checked % 7 == 0) weighed_ahead.weigh_rows(a / 32 * 32);
          const PairGains::Both sides = pairs.sides(a, b);
          const PairGains::Sides toward = plain_sides(a, b);
          const PairGains::Sides from = plain_sides(b, a);
          ASSERT_EQ(std::tie(sides.toward.above, sides.toward.below, sides.from.above,
                             sides.from.below),
                    std::tie(toward.above, toward.below, from.above, from.below))
              << label << ", pair " << a << "-" << b;
          // A pair is screened in exactly when both bounds reach the floor, from either end.
          const std::uint64_t least = std::min(toward.bound(), from.bound());
          for (std::uint64_t floor : {std::uint64_t{0}, least / 2, least, least + 1}) {
            for (const PairGains* screening : {&pairs, &weighed_ahead}) {
              // Row a against b, and column b against a: the same sides either way.
              for (const bool column : {false, true}) {
                Index kept = 0;
                PairGains::Both kept_sides;
                const Index other[] = {column ? a : b};
                const std::size_t screened =
                    column ? screening->screen_column(b, other, floor, &kept, &kept_sides)
                           : screening->screen(a, other, floor, &kept, &kept_sides);
                ASSERT_EQ(screened, least >= floor ? 1u : 0u)
                    << label << ", pair " << a << "-" << b << " floor " << floor << ", column "
                    << column;
                if (least >= floor) {
                  EXPECT_EQ(std::tie(kept, kept_sides.toward.above, kept_sides.toward.below,
                                     kept_sides.from.above, kept_sides.from.below),
                            std::tie(other[0], toward.above, toward.below, from.above, from.below));
                }
              }
            }
          }
          for (int direction = 0; direction < 2; ++direction) {
            const Index x = direction == 0 ? a : b;
            const Index y = direction == 0 ? b : a;
            const PairGains::Sides& s = direction == 0 ? sides.toward : sides.from;
            const std::uint64_t exact = plain_gain(*graph, x, y);
            ASSERT_LE(exact, s.bound());
            for (std::uint64_t floor : {std::uint64_t{0}, exact / 2, exact, exact + 1,
                                        2 * exact + 1, s.bound(), s.bound() + 1}) {
              const std::uint64_t got = pairs.gain(x, y, s, floor);
              ++checked;
              if (exact >= floor) {
                ASSERT_EQ(got, exact) << label << ", pair " << x << "-" << y << " floor " << floor;
              } else {
                ASSERT_LT(got, floor) << label << ", pair " << x << "-" << y << " floor " << floor;
                cut_short += got != exact;
              }
              for (PairGains* row : {&weighed_at_once, &weighed_later, &weighed_ahead}) {
                const std::uint64_t from_row = row->row_gain(x, y, s, floor);
                if (exact >= floor) {
                  ASSERT_EQ(from_row, exact)
                      << label << ", row " << x << " with " << y << " floor " << floor;
                } else {
                  ASSERT_LT(from_row, floor)
                      << label << ", row " << x << " with " << y << " floor " << floor;
                }
              }
            }
          }
        });
        EXPECT_GT(checked, 1000u) << label;
        if (n >= 250) {
          EXPECT_GT(cut_short, 0u) << label;
        }
      }
    }
  }
}

// Rows weighed one from another along the walk, in its order and in shares of it that start
// anywhere (each then counts from a row's whole cone above), and in decisions deep enough
// that the counts kept run out: every screen of a row against the components with rows past
// it keeps exactly the pairs whose bounds reach the floor, with their plain sides, with and
// without a set of flagged components and a set to search among, beside candidates standing
// alone or not, and every gain from the row is exact or below the floor, in every way of
// counting.
TEST(InformativeComparisonsPlainRule, RowsWeighedOneFromAnotherAreExactOrBelowTheFloor) {
  std::mt19937 rng(2045);
  struct Shape {
    std::size_t candidates;
    std::size_t answers;
    std::size_t share;  // rows of the walk in a row before a share starts anew; 0: one share
    std::size_t chain = 0;  // a chain this long first, the rest hanging below its top
    std::size_t unjudged = 0;  // candidates nobody compared, beside the others
  };
  // Two run far deeper than the counts kept: nearly one chain, and a long chain whose top's
  // other children the walk meets only after it, their parents' counts let go. A chain of
  // nearly every candidate gives weights that reach the top bit a weight can hold.
  for (const Shape shape : {Shape{90, 900, 0}, Shape{250, 2500, 37}, Shape{600, 6000, 128},
                            Shape{300, 30000, 0}, Shape{260, 0, 0, 200},
                            Shape{300, 0, 0, 290}, Shape{250, 2500, 0, 0, 70}}) {
    Decision d = generated_order(rng, shape.candidates, shape.answers);
    for (std::size_t k = 0; k < shape.unjudged; ++k)
      d.candidates.emplace_back(fmt::format("cand-alone-{:04}", (k * 37) % 101));
    for (std::size_t k = 0; k + 1 < shape.chain; ++k) {
      PreferenceEvent e;
      e.id = EventId(fmt::format("chain-{:04}", k));
      e.left = d.candidates[k];
      e.right = d.candidates[k + 1];
      e.outcome = Outcome::preferred(d.candidates[k]);
      d.events.push_back(std::move(e));
    }
    for (std::size_t k = shape.chain; k < (shape.chain == 0 ? 0 : shape.candidates); ++k) {
      // Below one of the chain's first few, and below another hanging one or two.
      for (std::size_t above : {(k * 7) % 5, k >= shape.chain + 8 ? k - 1 - k % 7 : k % 3}) {
        PreferenceEvent e;
        e.id = EventId(fmt::format("hang-{:04}-{}", k, above));
        e.left = d.candidates[above];
        e.right = d.candidates[k];
        e.outcome = Outcome::preferred(d.candidates[above]);
        d.events.push_back(std::move(e));
      }
    }
    auto graph = PreferenceGraph::build_inner(d.candidates, d.events, d.retired);
    ASSERT_TRUE(graph);
    tabulate(*graph);
    const GainCounter counter(*graph);
    const std::size_t c = graph->component_count();
    const PairGains::Walk walk = PairGains::walk(*graph, counter);
    ASSERT_EQ(walk.order.size(), graph->reachability().related);
    std::vector<bool> seen(c, false);
    for (const Index a : walk.order) {
      if (walk.parent[a] != a) {
        EXPECT_TRUE(seen[walk.parent[a]]) << "row " << a;
      }
      seen[a] = true;
    }
    const std::size_t related = graph->reachability().related;
    EXPECT_EQ(related + shape.unjudged, c);
    std::vector<std::uint64_t> flagged((c + 63) / 64, 0);
    std::vector<std::uint64_t> among((c + 63) / 64, 0);
    for (std::size_t x = 0; x < c; ++x) {
      if (rng() % 3 == 0) flagged[x / 64] |= std::uint64_t{1} << (x % 64);
      if (rng() % 2 == 0) among[x / 64] |= std::uint64_t{1} << (x % 64);
    }
    const auto is_set = [](const std::vector<std::uint64_t>& bits, Index x) {
      return ((bits[x / 64] >> (x % 64)) & 1) != 0;
    };
    for (const PairGains::Counting way : {PairGains::Counting::Portable,
                                          PairGains::Counting::Instruction,
                                          PairGains::Counting::Wide}) {
      if (!PairGains::can_count(way)) continue;
      const std::string label =
          fmt::format("{} candidates, {} answers, chain {}, {} unjudged, way {}",
                      shape.candidates, shape.answers, shape.chain, shape.unjudged,
                      static_cast<int>(way));
      PairGains rows(*graph, counter, PairGains::kWorthCrediting, way);
      std::vector<Index> kept(c);
      std::vector<PairGains::Both> kept_sides(c);
      std::size_t exact = 0;
      std::size_t below = 0;
      for (std::size_t k = 0; k < walk.order.size(); ++k) {
        // A share that starts anew knows nothing of the rows before it.
        PairGains fresh(*graph, counter, PairGains::kWorthCrediting, way);
        PairGains& pairs = shape.share != 0 && k % shape.share == 0 ? fresh : rows;
        const Index a = walk.order[k];
        pairs.weigh_after(walk, a);
        std::vector<std::tuple<Index, PairGains::Sides, PairGains::Sides>> apart;
        for (Index y = a + 1; y < related; ++y)
          if (plain_rows.incomparable.test(a, y)) {
            apart.emplace_back(y, plain_sides(a, y), plain_sides(y, a));
          }
        for (const auto& [only, some] : {std::pair{false, false}, {true, false}, {false, true},
                                         {true, true}}) {
          for (const int at : {0, 1, 2}) {
            // No floor, the median pair's bound, and just past the largest.
            std::uint64_t floor = 0;
            if (at > 0 && !apart.empty()) {
              std::vector<std::uint64_t> bounds;
              for (const auto& [y, toward, from] : apart)
                bounds.push_back(std::min(toward.bound(), from.bound()));
              std::sort(bounds.begin(), bounds.end());
              floor = at == 1 ? bounds[bounds.size() / 2] : bounds.back() + 1;
            }
            const std::size_t n = pairs.screen_after(
                a, only ? flagged.data() : nullptr, some ? among.data() : nullptr, floor,
                kept.data(), kept_sides.data());
            std::size_t m = 0;
            for (const auto& [y, toward, from] : apart) {
              if (only && !is_set(flagged, a) && !is_set(flagged, y)) continue;
              if (some && !is_set(among, y)) continue;
              if (std::min(toward.bound(), from.bound()) < floor) continue;
              ASSERT_LT(m, n) << label << ", row " << a << " floor " << floor;
              EXPECT_EQ(std::tie(kept[m], kept_sides[m].toward.above, kept_sides[m].toward.below,
                                 kept_sides[m].from.above, kept_sides[m].from.below),
                        std::tie(y, toward.above, toward.below, from.above, from.below))
                  << label << ", row " << a << " floor " << floor;
              ++m;
            }
            ASSERT_EQ(m, n) << label << ", row " << a << " floor " << floor << " only " << only
                            << " among " << some;
          }
        }
        // The gains of a few of its pairs, at floors about them.
        for (std::size_t p = k % 5; p < apart.size(); p += 5) {
          const auto& [y, toward, from] = apart[p];
          const std::uint64_t gain = plain_gain(*graph, a, y);
          for (const std::uint64_t floor :
               {std::uint64_t{0}, gain / 2, gain, gain + 1, toward.bound()}) {
            const std::uint64_t got = pairs.row_gain(a, y, toward, floor);
            if (gain >= floor) {
              ASSERT_EQ(got, gain) << label << ", row " << a << " with " << y << " floor " << floor;
              ++exact;
            } else {
              ASSERT_LT(got, floor) << label << ", row " << a << " with " << y << " floor " << floor;
              below += got != gain;
            }
          }
        }
      }
      EXPECT_GT(exact, 100u) << label;
      // Ten answers a candidate leave gains far below their bounds.
      if (shape.candidates >= 250 && shape.answers == 10 * shape.candidates) {
        EXPECT_GT(below, 0u) << label;
      }
    }
  }
}

// The same shape through every search: hundreds of pairs weighed exactly, most cut short.
TEST(InformativeComparisonsPlainRule, SameListsWithManyAnswersACandidate) {
  std::mt19937 rng(1046);
  Tally tally;
  for (std::size_t n : {120, 400, 700}) {
    expect_same_lists(generated_order(rng, n, 10 * n), fmt::format("{} candidates", n), tally,
                      true);
    if (HasFatalFailure()) return;
  }
  EXPECT_GT(tally.searched, tally.compared / 2);
}

// Hundreds of short chains side by side: thousands of pairs share the best smaller gain and
// most of what follows it in the key, so the list is settled by the last ties, between pairs
// of rows far apart. Repeated answers vary the comparison counts, a few skips put pairs
// behind the rest, and unjudged candidates (one class) take the searches through classes.
TEST(InformativeComparisonsPlainRule, SameListsWhenEqualPairsLieFarApart) {
  std::mt19937 rng(6202);
  const auto below = [&](std::size_t m) {
    return std::uniform_int_distribution<std::size_t>(0, m - 1)(rng);
  };
  Tally tally;
  for (const auto& [n, unjudged] :
       {std::pair<std::size_t, std::size_t>{600, 0}, {900, 0}, {700, 150}, {1100, 400}}) {
    Decision d = testing::shuffled_candidates(rng, n);
    const auto add = [&](std::size_t a, std::size_t b, Outcome outcome) {
      testing::append_event(d, a, b, std::move(outcome));
    };
    for (std::size_t at = 0; at + 1 < n - unjudged;) {
      const std::size_t length = std::min(2 + below(2), n - unjudged - at);
      for (std::size_t k = at; k + 1 < at + length; ++k) {
        for (std::size_t again = below(6) == 0 ? 2 : 1; again > 0; --again)
          add(k, k + 1, Outcome::preferred(d.candidates[k]));
      }
      at += length;
    }
    for (std::size_t k = 0; k < 12; ++k) {
      const std::size_t a = below(n);
      const std::size_t b = (a + 1 + below(n - 1)) % n;
      add(a, b, Outcome::skip());
    }
    expect_same_lists(d, fmt::format("{} candidates, {} unjudged", n, unjudged), tally, true);
    if (HasFatalFailure()) return;
  }
  EXPECT_GT(tally.searched, tally.compared / 2);
}

}  // namespace
}  // namespace parimonde::kernel
