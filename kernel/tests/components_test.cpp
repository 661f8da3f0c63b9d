// Tie contraction, the iterative component search and the condensation's derived views.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstdint>
#include <vector>

#include "kernel/condensation.hpp"

namespace parimonde::kernel {
namespace {

using Indices = std::vector<Index>;

// Small index graphs with hand-worked answers, and larger generated ones, are run through
// contract_ties, tarjan_scc and condense. Results such as tie_group and component are indexed by
// candidate, while sizes, counts and reachability are indexed by component number, so the tests
// read component[i] first and use it to reach the rest. A component is numbered when its search
// completes, so whatever a component stands above has a smaller number than its own. The last
// tests compare the closure with an independent path search, across thread counts and in reused
// memory.
TEST(ContractTies, GroupsNumberedBySmallestMember) {
  struct Case {
    std::size_t n;
    std::vector<IndexPair> ties;
    Indices groups;
  };
  // The third case traced: 0-3 and 3-1 join {0, 1, 3}, and 2-4 joins {2, 4}. Numbers are handed
  // out in the order of the smallest members 0 and 2, giving {0, 0, 1, 0, 1}. The fifth case shows
  // that a tie of 1 with itself, and the same tie given again the other way round, change nothing.
  const Case cases[] = {
      {0, {}, {}},
      {4, {}, {0, 1, 2, 3}},
      {5, {{0, 3}, {3, 1}, {2, 4}}, {0, 0, 1, 0, 1}},
      {4, {{3, 2}, {1, 0}}, {0, 0, 1, 1}},
      {5, {{4, 0}, {1, 1}, {0, 4}}, {0, 1, 2, 3, 0}},
      {6, {{5, 4}, {4, 1}, {3, 0}}, {0, 1, 2, 0, 1, 1}},
      // Two groups joined late: the smaller root wins whichever side it is on.
      {6, {{4, 5}, {2, 3}, {5, 3}, {1, 1}}, {0, 1, 2, 2, 2, 2}},
  };
  for (const Case& c : cases) EXPECT_EQ(contract_ties(c.n, c.ties), c.groups);
}

TEST(TarjanScc, NumbersComponentsInCompletionOrder) {
  struct Case {
    std::vector<Indices> successors;
    Indices components;
  };
  // In the third case the search from 0 runs down to 3, which has no successors and completes
  // first, so 3 gets number 0 and vertex 0 gets number 3. In the fifth case each vertex points
  // back to finished ones, so the numbers follow the vertices.
  const Case cases[] = {
      {{}, {}},
      {{{}, {}, {}}, {0, 1, 2}},
      {{{1}, {2}, {3}, {}}, {3, 2, 1, 0}},
      {{{1}, {2}, {0}, {}}, {0, 0, 0, 1}},
      {{{}, {0}, {1}, {0, 2}}, {0, 1, 2, 3}},
      // 0 -> {1, 3}, 1 -> 2 -> 1, 3 -> 0: {0, 3} completes after {1, 2}.
      {{{1, 3}, {2}, {1}, {0}}, {1, 0, 0, 1}},
  };
  for (const Case& c : cases) {
    const Indices got = tarjan_scc(c.successors.size(), c.successors);
    EXPECT_EQ(got, c.components);
    // An edge leads to a component of equal or smaller number: equal when both ends share a cycle,
    // smaller otherwise, since a successor's component completes first.
    for (std::size_t v = 0; v < c.successors.size(); ++v)
      for (Index w : c.successors[v]) EXPECT_GE(got[v], got[w]);
  }
}

// A recursive search would need one stack frame for each of the 200,000 steps of the chain. The
// last vertex completes first and gets 0, so vertex v gets n - 1 - v.
TEST(TarjanScc, LongChainAndLongCycleNeedNoRecursion) {
  constexpr std::size_t n = 200'000;
  std::vector<Indices> chain(n);
  for (std::size_t v = 0; v + 1 < n; ++v) chain[v] = {static_cast<Index>(v + 1)};
  const Indices components = tarjan_scc(n, chain);
  for (std::size_t v = 0; v < n; ++v) ASSERT_EQ(components[v], n - 1 - v);

  std::vector<IndexPair> circle;
  // The modulo makes the last edge run from n - 1 back to 0, which turns the chain into one cycle
  // and so into a single component.
  for (std::size_t v = 0; v < n; ++v)
    circle.emplace_back(static_cast<Index>(v), static_cast<Index>((v + 1) % n));
  const Condensation c = condense(n, {}, circle);
  ASSERT_EQ(c.members.size(), 1u);
  EXPECT_EQ(c.component_size[0], n);
  EXPECT_TRUE(c.component_conflicted[0]);
  // With no ties each candidate is a group of its own, so the component holds as many groups as
  // candidates.
  EXPECT_EQ(c.groups_in_component[0], n);
  // above() is strict: a component is not above itself, even when its members form a cycle.
  EXPECT_FALSE(c.reachability.above(0, 0));
}

TEST(Condensation, EmptyAndUnrelated) {
  const Condensation none = condense(0, {}, {});
  EXPECT_TRUE(none.tie_group.empty() && none.members.empty() &&
              at_or_above_lists(none.reachability).empty());
  EXPECT_EQ(none.reachability.components, 0u);

  const Condensation c = condense(3, {}, {});
  EXPECT_EQ(c.tie_group, (Indices{0, 1, 2}));
  EXPECT_EQ(c.component, (Indices{0, 1, 2}));
  // None takes part in a relation, so no rows are held for any.
  EXPECT_EQ(c.reachability.related, 0u);
  EXPECT_EQ(c.reachability.incomparable.size(), 0u);
  // A component without relations still lists itself as at or above itself. Two different ones are
  // unordered, and a component is not unordered with itself.
  for (Index x = 0; x < 3; ++x) {
    EXPECT_EQ(at_or_above_lists(c.reachability)[x], (Indices{x}));
    for (Index y = 0; y < 3; ++y) {
      EXPECT_FALSE(c.reachability.above(x, y));
      EXPECT_EQ(c.reachability.unordered(x, y), x != y);
    }
  }
}

TEST(Condensation, ChainGivenInAnyOrder) {
  // a=0 over b=1 over c=2 over d=3.
  const std::vector<IndexPair> edges = {{0, 1}, {1, 2}, {2, 3}};
  // next_permutation returns false once it wraps back to sorted order, so the list has to start
  // sorted for the loop to visit all six orders.
  std::vector<std::size_t> order = {0, 1, 2};
  do {
    std::vector<IndexPair> given;
    for (std::size_t k : order) given.push_back(edges[k]);
    const Condensation c = condense(4, {}, given);
    EXPECT_EQ(c.component, (Indices{3, 2, 1, 0}));
    const Index a = c.component[0];
    const Index d = c.component[3];
    for (Index other : {1, 2, 3}) EXPECT_TRUE(c.reachability.above(a, c.component[other]));
    EXPECT_EQ(at_or_above_lists(c.reachability)[d], (Indices{0, 1, 2, 3}));
    // The counts leave out the component itself: d has four entries in its at-or-above list but a
    // count of 3.
    EXPECT_EQ(c.above_count[d], 3u);
    EXPECT_EQ(c.below_count[a], 3u);
    EXPECT_EQ(c.above_count[a], 0u);
    EXPECT_EQ(c.below_count[d], 0u);
    for (std::size_t x = 0; x < 4; ++x) EXPECT_EQ(c.reachability.incomparable.count_row(x), 0u);
    EXPECT_FALSE(c.reachability.above(d, a));
  } while (std::next_permutation(order.begin(), order.end()));
}

TEST(Condensation, CyclesTiesAndContradictedGroups) {
  const Condensation cycle = condense(3, {}, std::vector<IndexPair>{{0, 1}, {1, 2}, {2, 0}});
  ASSERT_EQ(cycle.members.size(), 1u);
  EXPECT_EQ(cycle.members[0], (Indices{0, 1, 2}));
  EXPECT_TRUE(cycle.component_conflicted[0]);
  // groups_in_component tells the two kinds of conflict apart: three groups here, because the
  // preferences form a cycle between distinct groups, and one group below, where a preference
  // falls inside a tie group.
  EXPECT_EQ(cycle.groups_in_component[0], 3u);
  EXPECT_EQ(cycle.reachability.reach.count_row(0), 0u);
  EXPECT_TRUE(cycle.contradicted_groups.empty());

  // Contraction puts 0 and 1 in group 0, so the preference between them becomes an edge from the
  // group to itself. That marks the group as contradicted and its component as conflicted,
  // although the component has just one group and an empty reach row.
  const Condensation tied =
      condense(2, std::vector<IndexPair>{{0, 1}}, std::vector<IndexPair>{{0, 1}});
  EXPECT_EQ(tied.tie_group, (Indices{0, 0}));
  EXPECT_EQ(tied.contradicted_groups, (std::set<Index>{0}));
  ASSERT_EQ(tied.members.size(), 1u);
  EXPECT_TRUE(tied.component_conflicted[0]);
  EXPECT_EQ(tied.groups_in_component[0], 1u);
  EXPECT_EQ(tied.reachability.reach.count_row(0), 0u);

  // A tie group {1, 2} above 0 and below 3; repeated edges into the group change nothing.
  const Condensation grouped = condense(4, std::vector<IndexPair>{{1, 2}},
                                        std::vector<IndexPair>{{1, 0}, {2, 0}, {3, 1}, {3, 2}});
  EXPECT_EQ(grouped.tie_group, (Indices{0, 1, 1, 2}));
  EXPECT_EQ(grouped.component, (Indices{0, 1, 1, 2}));
  EXPECT_EQ(grouped.component_size, (std::vector<std::size_t>{1, 2, 1}));
  // The counts are of candidates, not components. Component 0 has two components above it, holding
  // candidates 1, 2 and 3, hence 3.
  EXPECT_EQ(grouped.above_count, (std::vector<std::size_t>{3, 1, 0}));
  EXPECT_EQ(grouped.below_count, (std::vector<std::size_t>{0, 1, 3}));
  EXPECT_FALSE(grouped.component_conflicted[1]);
}

TEST(Condensation, SeparateChainsAreIncomparableBothWays) {
  // 0 over 1, and 2 over 3.
  const Condensation c = condense(4, {}, std::vector<IndexPair>{{0, 1}, {2, 3}});
  // The assertions go through component[] because component numbers differ from candidate numbers.
  // A larger number allows a component to stand above another but does not prove it, as the pairs
  // across the chains show.
  const Index c0 = c.component[0], c1 = c.component[1], c2 = c.component[2], c3 = c.component[3];
  EXPECT_TRUE(c.reachability.above(c0, c1) && c.reachability.above(c2, c3));
  // The first element is spelled std::pair so that the list's element type can be deduced; the
  // bare braces after it convert to that type.
  for (auto [x, y] : {std::pair{c0, c2}, {c0, c3}, {c1, c2}, {c1, c3}}) {
    EXPECT_TRUE(c.reachability.unordered(x, y) && c.reachability.unordered(y, x));
    const auto above = at_or_above_lists(c.reachability);
    EXPECT_EQ(std::count(above[x].begin(), above[x].end(), y), 0);
    EXPECT_EQ(std::count(above[y].begin(), above[y].end(), x), 0);
  }
  EXPECT_FALSE(c.reachability.unordered(c0, c1) || c.reachability.unordered(c1, c0));
}

// The closure must equal reachability found edge by edge, over many small graphs.
TEST(Condensation, ClosureMatchesSearchOnEveryGraphOfFourNodes) {
  const std::vector<IndexPair> all = {{0, 1}, {1, 0}, {0, 2}, {2, 0}, {0, 3}, {3, 0},
                                      {1, 2}, {2, 1}, {1, 3}, {3, 1}, {2, 3}, {3, 2}};
  // Each of the 12 bits of mask switches one edge on, so mask 7 takes {0, 1}, {1, 0} and {0, 2}.
  // Steps of 7 give 586 masks, from the empty graph at 0 to the complete one at 4095.
  for (unsigned mask = 0; mask < (1u << all.size()); mask += 7) {
    std::vector<IndexPair> edges;
    for (std::size_t k = 0; k < all.size(); ++k)
      if (mask >> k & 1u) edges.push_back(all[k]);
    bool path[4][4] = {};
    for (auto [a, b] : edges) path[a][b] = true;
    // The intermediate node k must be the outermost loop: after its round, path holds the routes
    // that pass through nodes 0 to k, and later rounds build on them.
    for (int k = 0; k < 4; ++k)
      for (int i = 0; i < 4; ++i)
        for (int j = 0; j < 4; ++j) path[i][j] = path[i][j] || (path[i][k] && path[k][j]);
    const Condensation c = condense(4, {}, edges);
    for (Index i = 0; i < 4; ++i) {
      for (Index j = 0; j < 4; ++j) {
        const bool same = c.component[i] == c.component[j];
        // The i == j term is needed because path[i][i] is true just for nodes on a cycle, while a
        // node always shares its own component.
        EXPECT_EQ(same, i == j || (path[i][j] && path[j][i])) << mask;
        // Inside one component above() is false although a path exists, so the two are compared
        // across components.
        if (!same) {
          EXPECT_EQ(c.reachability.above(c.component[i], c.component[j]), path[i][j]) << mask;
        }
      }
    }
  }
}

// The matrices built on threads, each closing every row over columns of its own, are the
// ones built on one: over graphs whose related components span several threads' columns,
// with long chains (each row needs rows far below it), cycles, ties, candidates standing
// alone, and rows whose words end inside a thread's share.
TEST(Condensation, ThreadsBuildTheMatricesOneThreadBuilds) {
  // A fixed start makes each run draw the same graphs. It must not be zero, because shifts and
  // exclusive ors would keep it at zero.
  std::uint64_t state = 0x2545f4914f6cdd1dull;
  const auto below = [&](std::size_t n) {
    state ^= state << 13;
    state ^= state >> 7;
    state ^= state << 17;
    return static_cast<Index>(state % n);
  };
  struct Shape {
    std::size_t n;
    std::size_t edges;
    std::size_t ties;
    std::size_t chain;  // the first this many candidates in one chain
  };
  const Shape shapes[] = {{70, 90, 3, 0},
                          {700, 2000, 20, 300},
                          {1300, 900, 5, 0},
                          {1300, 6000, 40, 1000},
                          {2100, 12000, 0, 2000}};
  for (const Shape& shape : shapes) {
    std::vector<IndexPair> edges, ties;
    // Written as k + 1 < chain because chain - 1 would wrap round for shapes with a chain of 0.
    for (std::size_t k = 0; k + 1 < shape.chain; ++k)
      edges.emplace_back(static_cast<Index>(k), static_cast<Index>(k + 1));
    for (std::size_t k = 0; k < shape.edges; ++k) {
      // Mostly downwards, now and then up (a cycle).
      Index a = below(shape.n), b = below(shape.n);
      if (a == b) continue;
      // About one in twenty of the pairs that point upwards stay so; the others are swapped to run
      // from the smaller index to the larger, which keeps cycles few.
      if (a > b && below(20) != 0) std::swap(a, b);
      edges.emplace_back(a, b);
    }
    for (std::size_t k = 0; k < shape.ties; ++k) ties.emplace_back(below(shape.n), below(shape.n));
    const Condensation one = condense(shape.n, ties, edges, nullptr, 1);
    for (const std::size_t threads : {2u, 3u, 8u}) {
      SCOPED_TRACE(::testing::Message() << shape.n << " candidates, " << threads << " threads");
      const Condensation many = condense(shape.n, ties, edges, nullptr, threads);
      EXPECT_EQ(many.component, one.component);
      EXPECT_TRUE(many.reachability == one.reachability);
      EXPECT_EQ(many.above_count, one.above_count);
      EXPECT_EQ(many.below_count, one.below_count);
    }
  }
}

// Matrices past 8 MiB take the blocks freed by earlier ones of their size, words and all:
// two chains of 4,150 candidates each, built into blocks left all ones, must still come out
// as the chains give them on every thread count.
TEST(Condensation, MatricesInKeptBlocksHoldNothingOfTheLastOnes) {
  // A matrix of n by n bits with n = 8300 takes at least 8,611,250 bytes, just over the 8,388,608
  // of 8 MiB. With n at 8192 or less the bits alone would not pass that size.
  constexpr std::size_t kChain = 4150;
  constexpr std::size_t n = 2 * kChain;
  std::vector<IndexPair> edges;
  for (std::size_t k = 0; k + 1 < kChain; ++k) {
    edges.emplace_back(static_cast<Index>(k), static_cast<Index>(k + 1));
    edges.emplace_back(static_cast<Index>(kChain + k), static_cast<Index>(kChain + k + 1));
  }
  for (const std::size_t threads : {1u, 2u, 3u, 8u}) {
    SCOPED_TRACE(::testing::Message() << threads << " threads");
    // These addresses are compared later but not read through, since the matrices that owned them
    // are destroyed at the end of the inner scope, before condense runs.
    std::vector<const std::uint64_t*> stale;
    {
      std::vector<BitMatrix> freed;
      // The three matrices are alive together, so they occupy three separate blocks when they are
      // released.
      for (int k = 0; k < 3; ++k) {
        freed.emplace_back(n).invert();
        stale.push_back(freed.back().words().data());
      }
    }
    const Condensation c = condense(n, {}, edges, nullptr, threads);
    const Reachability& r = c.reachability;
    ASSERT_EQ(r.related, n);
    // Without a block actually taken over from the freed matrices, the checks below could pass
    // without testing reuse.
    EXPECT_NE(std::find(stale.begin(), stale.end(), r.at_least.words().data()), stale.end());
    for (std::size_t i = 0; i < n; ++i) {
      const std::size_t place = i % kChain;  // candidates before i in its chain stand above it
      const Index x = c.component[i];
      // A component is in its own at_least and at_most rows, so the three row counts add up to n +
      // 1. The head of a chain has 4150, 1 and 4150.
      ASSERT_EQ(r.at_least.count_row(x), kChain - place) << i;
      ASSERT_EQ(r.at_most.count_row(x), place + 1) << i;
      ASSERT_EQ(r.incomparable.count_row(x), kChain) << i;
      // The index is the last candidate of i's own chain: for i = 4152, place is 2 and the index
      // is 8299. The next check uses the head, 4150.
      ASSERT_TRUE(r.at_least.test(x, c.component[i - place + kChain - 1])) << i;
      ASSERT_TRUE(r.at_most.test(x, c.component[i - place])) << i;
      ASSERT_EQ(c.below_count[x], kChain - place - 1) << i;
      ASSERT_EQ(c.above_count[x], place) << i;
    }
  }
}

}  // namespace
}  // namespace parimonde::kernel
