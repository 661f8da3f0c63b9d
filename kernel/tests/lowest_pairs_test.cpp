// The first pairs of one or two sets of candidates, by hash and by index, against sorting
// every pair: sets small and large, one set or two, skipped pairs, bounds and limits, ids of
// one length and of several.
#include <gtest/gtest.h>

#include <algorithm>
#include <optional>
#include <random>
#include <string>
#include <vector>

#include <fmt/format.h>

#include "kernel/lowest_pairs.hpp"
#include "support/fnv.hpp"

namespace parimonde::kernel {
namespace {

struct Fixture {
  PreferenceGraph graph;
  std::vector<Index> p;
  std::vector<Index> q;
  PairSet skipped;
};

// Ids of the fixture's one length whose part of the hash, as the lower of a pair, falls in
// one narrow range among those of a low byte: more than the few a slot of the tables is
// read at once.
std::vector<CandidateId> crowded_ids(std::mt19937& rng, std::size_t count) {
  std::vector<CandidateId> ids;
  // The lower id's part, the head without its low byte, is scaled by the prime to the
  // power of the higher id's length with its separator (here 19 bytes).
  std::uint64_t scale = 1;
  for (int k = 0; k < 19; ++k) scale *= support::kFnvPrime;
  while (ids.size() < count) {
    std::string id = fmt::format("cand-{:08x}-{:04x}", rng(), rng() % 0x10000);
    const std::uint64_t head = support::fnv1a_extend(support::fnv1a(id), "\xff");
    if ((head & 255) == 0 && ((head & ~std::uint64_t{255}) * scale) >> 58 == 0)
      ids.emplace_back(std::move(id));
  }
  return ids;
}

// n candidates with ids of one length (or of several), split at random into p, q and
// neither, with some of the pairs of p and q skipped; with `crowded`, a few of one length
// crowd one slot of the tables.
Fixture fixture(std::mt19937& rng, std::size_t n, bool one_length, bool two_sets,
                bool crowded = false) {
  std::vector<CandidateId> ids;
  if (crowded) ids = crowded_ids(rng, 60);
  for (std::size_t k = ids.size(); k < n; ++k) {
    const std::string tail = one_length ? "" : std::string(rng() % 5, 'x');
    ids.emplace_back(fmt::format("cand-{:08x}-{:04x}{}", rng(), k, tail));
  }
  std::sort(ids.begin(), ids.end());
  ids.erase(std::unique(ids.begin(), ids.end()), ids.end());
  n = ids.size();
  auto graph = PreferenceGraph::build_inner(ids, {}, Retired{});
  std::vector<Index> p, q;
  for (Index k = 0; k < n; ++k) {
    const unsigned side = rng() % 4;
    if (side < 2 || !two_sets) {
      p.push_back(k);
    } else if (side == 2) {
      q.push_back(k);
    }
  }
  std::vector<IndexPair> skipped;
  for (std::size_t k = 0; k < n / 4; ++k) {
    const Index a = static_cast<Index>(rng() % n);
    const Index b = static_cast<Index>(rng() % n);
    if (a != b) skipped.emplace_back(std::min(a, b), std::max(a, b));
  }
  return {std::move(*graph), std::move(p), std::move(q), PairSet(n, std::move(skipped))};
}

// Every pair that `skipped` does not hold, ascending.
template <class Pair, class Make>
std::vector<Pair> every_pair(const Fixture& f, Make&& make) {
  std::vector<Pair> all;
  const auto add = [&](Index a, Index b) {
    const Index lo = std::min(a, b), hi = std::max(a, b);
    if (!f.skipped.contains(lo, hi)) all.push_back(make(lo, hi));
  };
  if (f.q.empty()) {
    for (std::size_t i = 0; i < f.p.size(); ++i)
      for (std::size_t j = i + 1; j < f.p.size(); ++j) add(f.p[i], f.p[j]);
  } else {
    for (Index a : f.p)
      for (Index b : f.q) add(a, b);
  }
  std::sort(all.begin(), all.end());
  return all;
}

// The first `limit` of `all` (ascending) below `bound`.
template <class Pair>
std::vector<Pair> first_of(const std::vector<Pair>& all, std::uint64_t limit,
                           const std::optional<Pair>& bound) {
  std::vector<Pair> out;
  for (const Pair& p : all) {
    if (out.size() >= limit || (bound && !(p < *bound))) break;
    out.push_back(p);
  }
  return out;
}

TEST(LowestPairs, SameAsSortingEveryPair) {
  std::mt19937 rng(4501);
  struct Case {
    std::size_t n;
    bool one_length;
    bool two_sets;
    bool crowded = false;
  };
  // Past a thousand or so, the first pairs' hashes are as narrow as what the tables tell
  // apart within a slot.
  const Case cases[] = {{0, true, false},         {1, true, false},     {2, true, false},
                        {40, true, false},        {40, true, true},     {40, false, true},
                        {300, true, true},        {300, false, false},  {700, true, false},
                        {700, false, true, true}, {2000, true, false},  {2000, false, true},
                        {2000, true, false, true}};
  for (const Case& c : cases) {
    const Fixture f = fixture(rng, c.n, c.one_length, c.two_sets, c.crowded);
    const PairHasher hasher(f.graph);
    const auto all_hashed = every_pair<HashedPair>(f, [&](Index lo, Index hi) {
      return HashedPair{
          support::pair_hash(f.graph.candidates()[lo].view(), f.graph.candidates()[hi].view()), lo,
          hi};
    });
    const auto all_indexed = every_pair<IndexedPair>(f, [](Index lo, Index hi) {
      return IndexedPair{lo, hi};
    });
    // Bounds from the middle of the whole answer, and one of a hash with the smallest pair.
    std::vector<std::optional<HashedPair>> hash_bounds = {std::nullopt};
    std::vector<std::optional<IndexedPair>> index_bounds = {std::nullopt};
    if (!all_hashed.empty()) {
      hash_bounds.push_back(all_hashed[all_hashed.size() / 2]);
      hash_bounds.push_back(HashedPair{all_hashed[all_hashed.size() / 3].hash, 0, 0});
      index_bounds.push_back(all_indexed[all_indexed.size() / 2]);
    }
    for (std::uint64_t limit : {std::uint64_t{0}, std::uint64_t{1}, std::uint64_t{3},
                                std::uint64_t{50}, std::uint64_t{2000}}) {
      const auto label = fmt::format("n {}, one length {}, two sets {}, crowded {}, limit {}",
                                     c.n, c.one_length, c.two_sets, c.crowded, limit);
      for (const auto& bound : hash_bounds) {
        const auto expected = first_of(all_hashed, limit, bound);
        std::vector<HashedPair> got;
        lowest_hashed_pairs(hasher, f.p, f.q, f.skipped, limit, bound, got);
        EXPECT_EQ(got, expected) << label;
        // Shared out among threads, in shares of one candidate and more, each way the
        // processor has.
        for (const Filtering way : {Filtering::Portable, Filtering::Wide}) {
          if (!can_filter(way)) continue;
          for (std::size_t threads : {1, 2, 3, 8}) {
            lowest_hashed_pairs_by_tables(hasher, f.p, f.q, f.skipped, limit, bound, got, threads,
                                          way);
            EXPECT_EQ(got, expected) << label << ", by tables, threads " << threads << ", wide "
                                     << (way == Filtering::Wide);
          }
        }
      }
      for (const auto& bound : index_bounds) {
        std::vector<IndexedPair> got;
        lowest_indexed_pairs(f.p, f.q, f.skipped, limit, bound, got);
        EXPECT_EQ(got, first_of(all_indexed, limit, bound)) << label;
      }
      if (HasFailure()) return;
    }
  }
}

// A few lower candidates beside a hundred thousand higher ones: the first pairs' hashes are
// then so small that their t and the start of their range often agree in every bit the
// tables keep, where a range's own start must still count as within it.
TEST(LowestPairs, AFewLowCandidatesBesideManyHighOnesAsSortingEveryPair) {
  std::mt19937 rng(4503);
  std::vector<CandidateId> ids;
  for (std::size_t k = 0; k < 100000; ++k)
    ids.emplace_back(fmt::format("cand-{:08x}-{:05x}", rng(), k));
  auto graph = PreferenceGraph::build_inner(ids, {}, Retired{});
  ASSERT_TRUE(graph);
  Fixture f{std::move(*graph), {}, {}, {}};
  for (Index k = 0; k < f.graph.size(); ++k) (k < 8 ? f.p : f.q).push_back(k);
  f.skipped = PairSet(f.graph.size(), {{3, 500}, {0, 70000}});
  const auto all = every_pair<HashedPair>(f, [&](Index lo, Index hi) {
    return HashedPair{
        support::pair_hash(f.graph.candidates()[lo].view(), f.graph.candidates()[hi].view()), lo,
        hi};
  });
  const PairHasher hasher(f.graph);
  for (const Filtering way : {Filtering::Portable, Filtering::Wide}) {
    if (!can_filter(way)) continue;
    for (const std::uint64_t limit : {1, 5, 30}) {
      std::vector<HashedPair> got;
      lowest_hashed_pairs_by_tables(hasher, f.p, f.q, f.skipped, limit, std::nullopt, got, 2, way);
      EXPECT_EQ(got, first_of(all, limit, std::optional<HashedPair>()))
          << "limit " << limit << ", wide " << (way == Filtering::Wide);
    }
  }
}

// Large sets are answered from the first pairs kept with the graph wherever those hold the
// answer: the whole decision, a part of it, two parts, with the kept pairs skipped and not,
// under limits past what is kept. A graph of other candidates (one gone, one new) keeps its
// own, and a graph grown by an answer keeps the same ones, whether or not a reader holds the
// graph it grew from.
TEST(LowestPairs, FirstPairsKeptWithTheGraphAnswerAsSortingEveryPair) {
  std::mt19937 rng(4502);
  std::vector<CandidateId> ids;
  for (std::size_t k = 0; k < 2400; ++k)
    ids.emplace_back(fmt::format("cand-{:08x}-{:04x}", rng(), k));
  const auto hashed = [](const Fixture& f) {
    return every_pair<HashedPair>(f, [&](Index lo, Index hi) {
      return HashedPair{
          support::pair_hash(f.graph.candidates()[lo].view(), f.graph.candidates()[hi].view()), lo,
          hi};
    });
  };
  // Skipping the first pairs of all the candidates (`of_all`) takes them out of what is kept.
  const auto check = [&](Fixture& f, const std::vector<HashedPair>& of_all,
                         const std::string& label) {
    const PairHasher hasher(f.graph);
    const auto unskipped = hashed(f);
    for (const bool skip_first : {false, true}) {
      std::vector<IndexPair> skips;
      if (skip_first)
        for (std::size_t k = 0; k < 200; ++k) skips.emplace_back(of_all[k].lo, of_all[k].hi);
      f.skipped = PairSet(f.graph.size(), skips);
      std::vector<HashedPair> all;
      for (const HashedPair& pair : unskipped)
        if (!f.skipped.contains(pair.lo, pair.hi)) all.push_back(pair);
      std::vector<std::optional<HashedPair>> bounds = {std::nullopt, all[all.size() / 2], all[40]};
      for (std::uint64_t limit : {1, 3, 50, 300}) {
        for (const auto& bound : bounds) {
          std::vector<HashedPair> got;
          lowest_hashed_pairs(hasher, f.p, f.q, f.skipped, limit, bound, got, 4);
          ASSERT_EQ(got, first_of(all, limit, bound))
              << label << ", kept pairs skipped " << skip_first << ", limit " << limit;
        }
      }
    }
  };
  auto graph = GrowingGraph::build(ids, {}, Retired{});
  ASSERT_TRUE(graph);
  std::vector<Index> all(ids.size()), part, left, right;
  for (Index k = 0; k < all.size(); ++k) {
    all[k] = k;
    if (rng() % 100 < 55) part.push_back(k);
    (rng() % 2 == 0 ? left : right).push_back(k);
  }
  Fixture whole{graph->graph(), all, {}, {}};
  const auto of_all = hashed(whole);
  check(whole, of_all, "the whole decision");
  Fixture some{graph->graph(), part, {}, {}};
  check(some, of_all, "a part");
  Fixture two{graph->graph(), left, right, {}};
  check(two, of_all, "two parts");

  std::vector<CandidateId> others(ids.begin() + 1, ids.end());
  others.emplace_back("cand-new");
  auto other = PreferenceGraph::build_inner(others, {}, Retired{});
  ASSERT_TRUE(other);
  Fixture moved{*other, all, {}, {}};
  check(moved, hashed(moved), "other candidates");

  std::vector<HashedPair> got;
  lowest_hashed_pairs(PairHasher(graph->graph()), all, {}, PairSet(), 1, std::nullopt, got);
  const auto kept = PairHasher(graph->graph()).kept().known();
  ASSERT_NE(kept, nullptr);
  for (const bool held : {false, true}) {
    const auto reader = held ? graph->shared() : nullptr;
    PreferenceEvent e;
    e.id = EventId(fmt::format("ev-{}", held));
    e.left = graph->graph().candidates()[held ? 2 : 0];
    e.right = graph->graph().candidates()[held ? 3 : 1];
    e.outcome = Outcome::preferred(e.left);
    ASSERT_TRUE(graph->add(e, Retired{}));
    EXPECT_EQ(PairHasher(graph->graph()).kept().known(), kept) << "held " << held;
  }
}

TEST(PairHasher, IsThePairHashOfTheTwoIds) {
  const std::vector<CandidateId> ids = {CandidateId("a"), CandidateId("cand-1"),
                                        CandidateId("cand-10"), CandidateId("\xff\xfe")};
  auto graph = PreferenceGraph::build_inner(ids, {}, Retired{});
  ASSERT_TRUE(graph);
  const PairHasher hasher(*graph);
  for (Index lo = 0; lo < ids.size(); ++lo)
    for (Index hi = lo + 1; hi < ids.size(); ++hi)
      EXPECT_EQ(hasher(lo, hi),
                support::pair_hash(graph->candidates()[lo].view(), graph->candidates()[hi].view()));
}

// Enough candidates that their ids are hashed in shares on threads: every share's, the
// last one short.
TEST(PairHasher, IsThePairHashOfTheTwoIdsOfALargeDecision) {
  std::vector<CandidateId> ids;
  // Of several lengths, so that ids hashed side by side part after different bytes.
  for (std::size_t k = 0; k < 40'000; ++k)
    ids.emplace_back(fmt::format("cand-{:05x}{}", k, std::string(k % 3, 'x')));
  auto graph = PreferenceGraph::build_inner(ids, {}, Retired{});
  ASSERT_TRUE(graph);
  const PairHasher hasher(*graph);
  const auto& c = graph->candidates();
  for (Index k = 1; k < c.size(); ++k) {
    ASSERT_EQ(hasher(k - 1, k), support::pair_hash(c[k - 1].view(), c[k].view())) << k;
    ASSERT_EQ(hasher(0, k), support::pair_hash(c[0].view(), c[k].view())) << k;
  }
}

}  // namespace
}  // namespace parimonde::kernel
