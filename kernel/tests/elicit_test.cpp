// Choosing the next informative comparisons: the bounded best list, gains counted on the
// bit matrices, representative pairs, the conflict phase and every goal's search.
#include <algorithm>
#include <cstdint>
#include <string>
#include <vector>

#include <fmt/format.h>
#include <gtest/gtest.h>

#include "kernel/elicit.hpp"
#include "kernel/tests/judgements.hpp"
#include "support/fnv.hpp"

namespace parimonde::kernel {
namespace {

using testing::graph_of;
using testing::Judgement;

// "a-c RESOLVE_CONFLICT 0", one line per comparison.
std::vector<std::string> describe(const std::vector<Comparison>& cs) {
  std::vector<std::string> out;
  for (const Comparison& c : cs)
    out.push_back(fmt::format("{}-{} {} {}", c.left, c.right, token(c.reason), c.expected_gain));
  return out;
}

std::vector<std::string> ask(const PreferenceGraph& g, const RankingGoal& goal, std::uint64_t limit,
                             const Party& party = Party::owner()) {
  return describe(informative_comparisons(g, goal, limit, party));
}

std::vector<int> keys_of(const Best<int>& best) {
  std::vector<int> out;
  for (const auto& e : best.entries()) out.push_back(e.key);
  return out;
}

const std::vector<RankingGoal> kGoals = {RankingGoal::pick_one(), RankingGoal::shortlist(1),
                                         RankingGoal::shortlist(2), RankingGoal::rank_all(),
                                         RankingGoal::explore()};

TEST(Best, KeepsTheSmallestKeysUpToItsLimit) {
  Best<int> best(2);
  for (int k : {5, 3, 4, 1}) best.offer(k, static_cast<Index>(k), static_cast<Index>(k + 1));
  EXPECT_EQ(keys_of(best), (std::vector<int>{1, 3}));
  EXPECT_EQ(best.entries()[1].lo, 3u);
  EXPECT_EQ(best.entries()[1].hi, 4u);

  best.offer(3, 30, 31);  // equal to the largest kept key: not smaller, so nothing moves
  EXPECT_EQ(keys_of(best), (std::vector<int>{1, 3}));
  EXPECT_EQ(best.entries()[1].lo, 3u);

  Best<int> none(0);
  for (int k : {5, 3, 4, 1}) none.offer(k, 0, 1);
  EXPECT_TRUE(none.entries().empty());
}

TEST(Best, OrderOfOffersDoesNotMatter) {
  std::vector<int> keys = {7, 2, 9, 4, 1, 8};
  std::sort(keys.begin(), keys.end());
  do {
    Best<int> best(3);
    for (int k : keys) best.offer(k, 0, 1);
    ASSERT_EQ(keys_of(best), (std::vector<int>{1, 2, 4}));
  } while (std::next_permutation(keys.begin(), keys.end()));
}

// The gain counted pair by pair from which component stands above which, to hold the
// word-at-a-time count against.
std::uint64_t gain_by_pairs(const PreferenceGraph& g, Index a, Index b) {
  std::uint64_t n = 0;
  const std::size_t c = g.component_count();
  for (std::size_t x = 0; x < c; ++x) {
    if (x != a && !g.reachability().above(x, a)) continue;
    for (std::size_t y = 0; y < c; ++y) {
      if (y != b && !g.reachability().above(b, y)) continue;
      if (x != y && !g.reachability().above(x, y) && !g.reachability().above(y, x)) ++n;
    }
  }
  return n;
}

TEST(DirectionalGain, CountsIncomparablePairsOfTheTwoCones) {
  // a over b; c and d free: preferring c to a would newly order (c, a) and (c, b).
  const PreferenceGraph small = graph_of({"a", "b", "c", "d"}, {{"a>b"}});
  const auto comp = [&](const char* id) {
    return small.component()[*small.index_of(CandidateId(id))];
  };
  EXPECT_EQ(directional_gain(small, comp("c"), comp("a")), 2u);
  EXPECT_EQ(directional_gain(small, comp("a"), comp("c")), 1u);
  EXPECT_EQ(directional_gain(small, comp("a"), comp("b")), 0u);

  // Over 64 components, so rows span several words: a hub above 100 candidates, a chain
  // and a tie group among free candidates.
  std::vector<std::string> names;
  std::vector<Judgement> js;
  for (int i = 0; i < 130; ++i) names.push_back(fmt::format("c{:03}", i));
  names.push_back("hub");
  for (int i = 0; i < 100; ++i) js.push_back({fmt::format("hub>c{:03}", i)});
  js.push_back({"c100>c101"});
  js.push_back({"c101>c102"});
  js.push_back({"c103=c104"});
  js.push_back({"c120>c000"});
  const PreferenceGraph big = graph_of(names, js);
  const auto bcomp = [&](const std::string& id) {
    return big.component()[*big.index_of(CandidateId(id))];
  };
  EXPECT_EQ(directional_gain(big, bcomp("c110"), bcomp("hub")), 101u);
  EXPECT_EQ(directional_gain(big, bcomp("hub"), bcomp("c110")), 1u);
  for (const PreferenceGraph* g : {&small, &big}) {
    const Index c = static_cast<Index>(g->component_count());
    const GainCounter counter(*g);
    for (Index a = 0; a < c; ++a) {
      for (Index b = 0; b < c; ++b) {
        ASSERT_EQ(directional_gain(*g, a, b), gain_by_pairs(*g, a, b));
        ASSERT_EQ(counter.gain(a, b), gain_by_pairs(*g, a, b));
        ASSERT_LE(counter.gain(a, b), counter.bound(a, b));
      }
    }
  }
}

TEST(RepresentativePair, PrefersPairsNobodySkippedThenTheSmallestIndices) {
  // Components {a, b} and {c, d}; a judge skipped some of the pairs between them.
  const std::vector<std::string> names = {"a", "b", "c", "d"};
  struct Case {
    std::vector<Judgement> skips;
    RepresentativePair expected;
  };
  const std::vector<Case> cases = {
      {{}, {0, 2, false}},
      {{{"a?c", "j"}}, {0, 3, false}},
      {{{"a?c", "j"}, {"a?d", "j"}}, {1, 2, false}},
      {{{"a?c", "j"}, {"a?d", "j"}, {"b?c", "j"}, {"b?d", "j"}}, {0, 2, true}},
  };
  for (const Case& c : cases) {
    std::vector<Judgement> js = {{"a=b"}, {"c=d"}};
    js.insert(js.end(), c.skips.begin(), c.skips.end());
    const PreferenceGraph g = graph_of(names, js);
    const Index x = g.component()[0];
    const Index y = g.component()[2];
    EXPECT_EQ(representative_pair(g, x, y), c.expected) << c.skips.size() << " skips";
    EXPECT_EQ(representative_pair(g, y, x), c.expected);
  }
}

TEST(InformativeComparisons, NothingToAsk) {
  const PreferenceGraph empty = graph_of({}, {});
  const PreferenceGraph one = graph_of({"a"}, {});
  const PreferenceGraph open = graph_of({"a", "b", "c"}, {});
  const PreferenceGraph ordered = graph_of({"a", "b", "c"}, {{"a>b"}, {"b>c"}});
  for (const RankingGoal& goal : kGoals) {
    SCOPED_TRACE(token(goal.kind));
    EXPECT_TRUE(ask(empty, goal, 5).empty());
    EXPECT_TRUE(ask(one, goal, 5).empty());
    EXPECT_TRUE(ask(open, goal, 0).empty());
    EXPECT_TRUE(ask(ordered, goal, 5).empty());
  }
}

TEST(InformativeComparisons, ConflictPhaseAsksThePartyAboutItsOwnContradictions) {
  // The owner ties a with b, prefers b over c and c over a: a circle through its tie group.
  // d is free, so the goal search has something to add.
  const std::vector<std::string> names = {"a", "b", "c", "d"};
  const PreferenceGraph circle = graph_of(names, {{"a=b"}, {"b>c"}, {"c>a"}});
  const std::vector<std::string> conflicts = {"a-c RESOLVE_CONFLICT 0", "b-c RESOLVE_CONFLICT 0",
                                              "a-b RESOLVE_CONFLICT 0"};
  EXPECT_EQ(ask(circle, RankingGoal::rank_all(), 3), conflicts);
  EXPECT_EQ(ask(circle, RankingGoal::rank_all(), 1), (std::vector<std::string>{conflicts[0]}));
  std::vector<std::string> more = conflicts;
  more.push_back("a-d MAXIMIZE_INFERENCE 1");
  EXPECT_EQ(ask(circle, RankingGoal::rank_all(), 10), more);
  // Explore has no conflict phase.
  EXPECT_EQ(ask(circle, RankingGoal::explore(), 10),
            (std::vector<std::string>{"a-d UNEXPLORED 1"}));
  // A judge that took no part is not asked about the owner's circle.
  EXPECT_EQ(ask(circle, RankingGoal::rank_all(), 10, Party::judge_of("j", {"TEXT"})),
            (std::vector<std::string>{"a-d MAXIMIZE_INFERENCE 1"}));

  struct Case {
    const char* name;
    std::vector<Judgement> judgements;
    Party party;
    std::vector<std::string> expected;
  };
  const std::vector<Case> cases = {
      {"the owner's own cycle, winner on the higher id",
       {{"a>b"}, {"b>c"}, {"c>a"}},
       Party::owner(),
       {"a-b RESOLVE_CONFLICT 0", "a-c RESOLVE_CONFLICT 0", "b-c RESOLVE_CONFLICT 0"}},
      {"a pair the owner has revised is not asked again",
       {{"a>b"}, {"b>c"}, {"a>c"}, {"c>a"}},
       Party::owner(),
       {"a-b RESOLVE_CONFLICT 0", "b-c RESOLVE_CONFLICT 0"}},
      {"a pair any party skipped is not asked",
       {{"a>b"}, {"b>c"}, {"c>a"}, {"a?b", "j"}},
       Party::owner(),
       {"a-c RESOLVE_CONFLICT 0", "b-c RESOLVE_CONFLICT 0"}},
      {"a judge's own cycle",
       {{"a>b", "j"}, {"b>c", "j"}, {"c>a", "j"}, {"a>d"}},
       Party::judge_of("j", {"TEXT"}),
       {"a-b RESOLVE_CONFLICT 0", "a-c RESOLVE_CONFLICT 0", "b-c RESOLVE_CONFLICT 0"}},
      {"two parties disagreeing contradict nobody",
       {{"a>b"}, {"a<b", "j"}, {"c>d"}},
       Party::owner(),
       {}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    const PreferenceGraph g = graph_of(names, c.judgements);
    std::vector<std::string> got = ask(g, RankingGoal::pick_one(), 10, c.party);
    std::erase_if(got, [](const std::string& s) { return s.find("RESOLVE_CONFLICT") == s.npos; });
    EXPECT_EQ(got, c.expected);
  }
}

TEST(InformativeComparisons, PickOneNarrowsTheTops) {
  struct Case {
    const char* name;
    std::vector<std::string> names;
    std::vector<Judgement> judgements;
    std::vector<std::string> expected;
  };
  const std::vector<Case> cases = {
      {"one top", {"a", "b", "c"}, {{"a>b"}, {"a>c"}}, {}},
      {"one tied top", {"a", "b", "c"}, {{"a=b"}, {"a>c"}, {"b>c"}}, {}},
      {"one cyclic top", {"a", "b", "c", "d"}, {{"a>b", "j"}, {"a<b"}, {"a>c"}, {"b>d"}}, {}},
      // Tops a, b, c with 1, 2 and 0 candidates below them.
      {"three tops, most below first",
       {"a", "b", "c", "x", "y"},
       {{"a>x"}, {"b>x"}, {"b>y"}},
       {"a-b NARROW_TOP 1", "b-c NARROW_TOP 1", "a-c NARROW_TOP 1"}},
      {"skipped pair last",
       {"a", "b", "c", "x", "y"},
       {{"a>x"}, {"b>x"}, {"b>y"}, {"a?b"}},
       {"b-c NARROW_TOP 1", "a-c NARROW_TOP 1", "a-b NARROW_TOP 1"}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    const PreferenceGraph g = graph_of(c.names, c.judgements);
    EXPECT_EQ(ask(g, RankingGoal::pick_one(), 10), c.expected);
    if (c.expected.size() > 2) {
      EXPECT_EQ(ask(g, RankingGoal::pick_one(), 2),
                (std::vector<std::string>{c.expected[0], c.expected[1]}));
    }
  }
}

TEST(InformativeComparisons, ShortlistDecidesTheBoundary) {
  // k = 2 of five: a, b and c compete with nothing above them; e has b above it, which is
  // not yet sure to be on the list, so it does not compete yet. Fewer candidates below
  // together first.
  const PreferenceGraph g = graph_of({"a", "b", "c", "d", "e"}, {{"a>d"}, {"b>d"}, {"b>e"}});
  EXPECT_EQ(ask(g, RankingGoal::shortlist(2), 10),
            (std::vector<std::string>{"a-c SHORTLIST_BOUNDARY 1", "b-c SHORTLIST_BOUNDARY 1",
                                      "a-b SHORTLIST_BOUNDARY 1"}));
  // a over b and c: a is inside the first two, b and c compete for the place left.
  const PreferenceGraph top = graph_of({"a", "b", "c"}, {{"a>b"}, {"a>c"}});
  EXPECT_EQ(ask(top, RankingGoal::shortlist(2), 10),
            (std::vector<std::string>{"b-c SHORTLIST_BOUNDARY 1"}));
  EXPECT_TRUE(ask(top, RankingGoal::shortlist(1), 10).empty());

  // Equal merit: the pair hash decides, whatever order the candidates came in.
  const std::vector<std::string> free_names = {"m", "k", "q", "b"};
  std::vector<std::pair<std::uint64_t, std::string>> by_hash;
  for (std::size_t i = 0; i < free_names.size(); ++i) {
    for (std::size_t j = i + 1; j < free_names.size(); ++j) {
      auto [lo, hi] = std::minmax(free_names[i], free_names[j]);
      by_hash.emplace_back(support::pair_hash(lo, hi),
                           fmt::format("{}-{} SHORTLIST_BOUNDARY 1", lo, hi));
    }
  }
  std::sort(by_hash.begin(), by_hash.end());
  std::vector<std::string> expected;
  for (const auto& [h, line] : by_hash) expected.push_back(line);
  std::vector<std::string> shuffled = free_names;
  std::reverse(shuffled.begin(), shuffled.end());
  EXPECT_EQ(ask(graph_of(free_names, {}), RankingGoal::shortlist(1), 10), expected);
  EXPECT_EQ(ask(graph_of(shuffled, {}), RankingGoal::shortlist(1), 10), expected);

  // A tie group straddling position k, comparable with everything: nothing to ask.
  const PreferenceGraph tied = graph_of({"a", "b", "c"}, {{"a=b"}, {"a>c"}, {"b>c"}});
  EXPECT_TRUE(ask(tied, RankingGoal::shortlist(1), 10).empty());
}

TEST(InformativeComparisons, ShortlistOfNothingOrEverything) {
  const std::vector<std::string> names = {"a", "b", "c", "d", "e"};
  const PreferenceGraph g = graph_of(names, {{"a>b"}, {"c>d"}, {"e>d", "j"}, {"a?c"}});
  const std::vector<std::string> rank_all = ask(g, RankingGoal::rank_all(), 20);
  ASSERT_FALSE(rank_all.empty());
  EXPECT_EQ(ask(g, RankingGoal::shortlist(5), 20), rank_all);
  EXPECT_EQ(ask(g, RankingGoal::shortlist(99), 20), rank_all);
  EXPECT_TRUE(ask(g, RankingGoal::shortlist(0), 20).empty());
  // k = 0 still settles conflicts.
  const PreferenceGraph circle = graph_of(names, {{"a>b"}, {"b>c"}, {"c>a"}});
  EXPECT_EQ(ask(circle, RankingGoal::shortlist(0), 20),
            (std::vector<std::string>{"a-b RESOLVE_CONFLICT 0", "a-c RESOLVE_CONFLICT 0",
                                      "b-c RESOLVE_CONFLICT 0"}));
}

TEST(InformativeComparisons, RankAllAndExploreWeighGainAndExperienceInOppositeOrder) {
  // Two chains of five judged against nothing across, and two candidates never compared.
  // The middle pair of the chains would order nine pairs either way; p and q one.
  std::vector<std::string> names = {"p", "q"};
  std::vector<Judgement> js;
  for (char chain : {'a', 'b'}) {
    for (int i = 1; i <= 5; ++i) names.push_back(fmt::format("{}{}", chain, i));
    for (int i = 1; i < 5; ++i) js.push_back({fmt::format("{0}{1}>{0}{2}", chain, i, i + 1)});
  }
  const PreferenceGraph g = graph_of(names, js);
  EXPECT_EQ(ask(g, RankingGoal::rank_all(), 1),
            (std::vector<std::string>{"a3-b3 MAXIMIZE_INFERENCE 9"}));
  EXPECT_EQ(ask(g, RankingGoal::explore(), 1), (std::vector<std::string>{"p-q UNEXPLORED 1"}));
}

TEST(InformativeComparisons, SkippedPairsComeLastAndEqualMeritFollowsThePairHash) {
  const PreferenceGraph g = graph_of({"a", "b", "c"}, {{"a?b"}});
  std::vector<std::string> unskipped = {"a-c MAXIMIZE_INFERENCE 1", "b-c MAXIMIZE_INFERENCE 1"};
  if (support::pair_hash("b", "c") < support::pair_hash("a", "c"))
    std::swap(unskipped[0], unskipped[1]);
  std::vector<std::string> expected = unskipped;
  expected.push_back("a-b MAXIMIZE_INFERENCE 1");
  EXPECT_EQ(ask(g, RankingGoal::rank_all(), 10), expected);
  // Explore has no hash in its key: equal merit falls to the indices.
  EXPECT_EQ(ask(g, RankingGoal::explore(), 10),
            (std::vector<std::string>{"a-c UNEXPLORED 1", "b-c UNEXPLORED 1", "a-b UNEXPLORED 1"}));

  // Every pair between the two components skipped: still asked, after the rest.
  const PreferenceGraph tied =
      graph_of({"a", "b", "c", "d", "e"},
               {{"a=b"}, {"c=d"}, {"a?c", "j"}, {"a?d", "j"}, {"b?c", "j"}, {"b?d", "j"}});
  const std::vector<std::string> got = ask(tied, RankingGoal::rank_all(), 10);
  ASSERT_EQ(got.size(), 3u);
  EXPECT_EQ(got.back(), "a-c MAXIMIZE_INFERENCE 1");
}

TEST(InformativeComparisons, LeftIsAlwaysTheSmallerIdAndResultsIgnoreInputOrder) {
  const std::vector<std::string> names = {"d", "b", "e", "a", "c", "f"};
  const std::vector<Judgement> js = {{"d>a"}, {"e>b"}, {"f=c"}, {"c>a", "j"}, {"b<f"}};
  std::vector<std::string> reversed = names;
  std::reverse(reversed.begin(), reversed.end());
  const PreferenceGraph g = graph_of(names, js);
  const PreferenceGraph h = graph_of(reversed, js);
  for (const RankingGoal& goal : kGoals) {
    const auto cs = informative_comparisons(g, goal, 50, Party::owner());
    EXPECT_EQ(cs, informative_comparisons(h, goal, 50, Party::owner()));
    for (const Comparison& c : cs) EXPECT_LT(c.left, c.right);
  }
}

// A decision of `n` candidates judged by two parties against a hidden order, with a few
// reversals, ties and skips; the same seed always gives the same judgements.
PreferenceGraph mixed_graph(std::size_t n, std::uint64_t seed) {
  std::uint64_t state = seed;
  const auto draw = [&](std::uint64_t below) {
    state = state * 6364136223846793005ull + 1442695040888963407ull;
    return (state >> 33) % below;
  };
  std::vector<std::string> names;
  for (std::size_t i = 0; i < n; ++i) names.push_back(fmt::format("c{:02}", (i * 37) % n));
  std::vector<Judgement> js;
  for (std::size_t k = 0; k < n * 3 / 2; ++k) {
    const std::size_t a = draw(n);
    const std::size_t b = (a + 1 + draw(n - 1)) % n;
    const std::uint64_t what = draw(20);
    const char op = what == 0 ? '=' : what == 1 ? '?' : (a < b) == (what != 2) ? '>' : '<';
    js.push_back({fmt::format("c{:02}{}c{:02}", a, op, b), draw(4) == 0 ? "j" : ""});
  }
  return graph_of(names, js);
}

TEST(InformativeComparisons, ASmallerLimitGivesAPrefixOfTheLargerList) {
  // Searches pass over pairs that cannot enter a full list; that must never change what
  // is kept.
  for (std::uint64_t seed = 1; seed <= 6; ++seed) {
    const PreferenceGraph g = mixed_graph(seed % 2 == 0 ? 24 : 70, seed);
    for (const RankingGoal& goal :
         {RankingGoal::pick_one(), RankingGoal::shortlist(3), RankingGoal::shortlist(12),
          RankingGoal::rank_all(), RankingGoal::explore()}) {
      SCOPED_TRACE(fmt::format("seed {} goal {} k {}", seed, token(goal.kind), goal.k));
      const auto all = informative_comparisons(g, goal, 1'000'000, Party::owner());
      for (std::uint64_t limit : {1u, 2u, 5u, 17u}) {
        const auto some = informative_comparisons(g, goal, limit, Party::owner());
        ASSERT_EQ(some.size(), std::min<std::size_t>(limit, all.size()));
        EXPECT_TRUE(std::equal(some.begin(), some.end(), all.begin())) << "limit " << limit;
      }
    }
  }
}

TEST(Comparison, JsonForm) {
  const Comparison c{CandidateId("cand-1"), CandidateId("cand-2"), ComparisonReason::NARROW_TOP, 3};
  EXPECT_EQ(json_text(c),
            R"({"left":"cand-1","right":"cand-2","reason":"NARROW_TOP","expected_gain":3})");
  EXPECT_EQ(json_text(std::nullopt), "null");
  const std::vector<std::string> tokens = {"RESOLVE_CONFLICT",   "NARROW_TOP", "SHORTLIST_BOUNDARY",
                                           "MAXIMIZE_INFERENCE", "UNEXPLORED", "CROSS_CHECK"};
  for (std::size_t i = 0; i < tokens.size(); ++i)
    EXPECT_EQ(token(static_cast<ComparisonReason>(i)), tokens[i]);
}

}  // namespace
}  // namespace parimonde::kernel
