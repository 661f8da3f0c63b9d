// Cross-checks of inferred relations, the goal's consequence, context spans, and the
// graph of the whole history.
#include <algorithm>
#include <optional>
#include <string>
#include <vector>

#include <fmt/format.h>
#include <gtest/gtest.h>

#include "kernel/crosscheck.hpp"
#include "kernel/tests/judgements.hpp"
#include "support/fnv.hpp"

namespace parimonde::kernel {
namespace {

using crosscheck::CrossCheck;
using testing::event_of;
using testing::graph_of;
using testing::ids_of;
using testing::Judgement;

std::vector<PreferenceEvent> events_of(const std::vector<Judgement>& js) {
  std::vector<PreferenceEvent> out;
  for (std::size_t k = 0; k < js.size(); ++k) out.push_back(event_of(js[k], k));
  return out;
}

// "a-c", or "none".
std::string next(const std::vector<std::string>& names, const std::vector<Judgement>& js,
                 const RankingGoal& goal, const Retired& retired = {}) {
  const auto ids = ids_of(names);
  const auto events = events_of(js);
  const std::optional<CrossCheck> c = crosscheck::next_crosscheck(ids, events, retired, goal);
  return c ? fmt::format("{}-{}", c->left, c->right) : "none";
}

TEST(NextCrosscheck, ChecksTheInferenceTheGoalDependsOn) {
  struct Case {
    const char* name;
    std::vector<std::string> names;
    std::vector<Judgement> judgements;
    RankingGoal goal;
    std::string expected;
  };
  const std::vector<std::string> abc = {"A", "B", "C"};
  const std::vector<Judgement> chain = {{"A>B"}, {"B>C"}};
  const std::vector<Case> cases = {
      {"explore never", abc, chain, RankingGoal::explore(), "none"},
      {"pick one loses its best", abc, chain, RankingGoal::pick_one(), "A-C"},
      {"shortlist of one loses its member", abc, chain, RankingGoal::shortlist(1), "A-C"},
      {"rank all", abc, chain, RankingGoal::rank_all(), "A-C"},
      {"too few candidates", {"A"}, {}, RankingGoal::pick_one(), "none"},
      {"every strict relation direct",
       abc,
       {{"A>B"}, {"B>C"}, {"A>C"}},
       RankingGoal::rank_all(),
       "none"},
      // A judgement about a candidate that is gone is dropped before the build.
      {"event about a missing candidate",
       abc,
       {{"A>B"}, {"B>C"}, {"Z>A"}},
       RankingGoal::pick_one(),
       "A-C"},
      // No settled best to lose, but the status would turn from partial to cyclic.
      {"pick one with an unresolved first row",
       {"a", "b", "c", "d"},
       {{"a>c"}, {"b>c"}, {"c>d"}},
       RankingGoal::pick_one(),
       support::pair_hash("a", "d") < support::pair_hash("b", "d") ? "a-d" : "b-d"},
      // Without a settled best there is none to lose: reversing d over c would leave b
      // alone at the top, yet only the status changes, and d-e unsettles more.
      {"no best to lose, even when the contrary would settle one",
       {"a", "b", "c", "d", "e"},
       {{"a>c"}, {"d>a"}, {"a>e"}, {"b>c"}},
       RankingGoal::pick_one(),
       "d-e"},
      // The sure three are c, b, d in row order; reversing c over d leaves the same three
      // in one band, which is the same set, so only a-b changes the shortlist.
      {"shortlist compares sets of ids",
       {"a", "b", "c", "d"},
       {{"c>a"}, {"d>a"}, {"c>b"}, {"b>d"}},
       RankingGoal::shortlist(3),
       "a-b"},
      // Already cyclic with no settled best: a contrary answer changes nothing that counts.
      {"contrary answer changes nothing",
       {"a", "b", "c", "x", "y", "z"},
       {{"a>b"}, {"b>c"}, {"x>y"}, {"y>z"}, {"z>x"}},
       RankingGoal::pick_one(),
       "none"},
      {"candidates repeated: nothing is built",
       {"A", "B", "C", "A"},
       chain,
       RankingGoal::pick_one(),
       "none"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    EXPECT_EQ(next(c.names, c.judgements, c.goal), c.expected);
  }
}

TEST(NextCrosscheck, ChainOfFourTestsOnlyNeighboursOfNeighbours) {
  // Reversing A over D would close a cycle of all four, the largest disturbance; it is
  // never tested because A and D stand three places apart. A-C and B-D tie on every other
  // part of the key, so the pair hash decides.
  const std::vector<Judgement> chain = {{"A>B"}, {"B>C"}, {"C>D"}};
  const std::string expected =
      support::pair_hash("A", "C") < support::pair_hash("B", "D") ? "A-C" : "B-D";
  EXPECT_EQ(next({"A", "B", "C", "D"}, chain, RankingGoal::rank_all()), expected);
  // Neither the order of the candidates nor that of the events changes the choice.
  std::vector<Judgement> reversed = chain;
  std::reverse(reversed.begin(), reversed.end());
  EXPECT_EQ(next({"D", "C", "B", "A"}, reversed, RankingGoal::rank_all()), expected);
}

TEST(NextCrosscheck, WiderContextSpanWinsAndInputsStayUnchanged) {
  // Two chains of three; the inference through two contexts is checked first.
  const std::vector<CandidateId> ids = ids_of({"a", "b", "c", "x", "y", "z"});
  std::vector<PreferenceEvent> events = events_of({{"a>b"}, {"b>c"}, {"x>y"}, {"y>z"}});
  events[0].context = ContextId("ctx-1");
  events[1].context = ContextId("ctx-2");
  events[2].context = ContextId("ctx-1");
  events[3].context = ContextId("ctx-1");
  const Retired retired;
  const auto ids_before = ids;
  const auto events_before = events;
  const auto c = crosscheck::next_crosscheck(ids, events, retired, RankingGoal::rank_all());
  ASSERT_TRUE(c);
  EXPECT_EQ(fmt::format("{}-{}", c->left, c->right), "a-c");
  EXPECT_EQ(ids, ids_before);
  EXPECT_EQ(events, events_before);
}

TEST(NextCrosscheck, HonoursRetirements) {
  // B over C is withdrawn: nothing is inferred, so there is nothing to check.
  const std::vector<Judgement> js = {{"A>B"}, {"B>C"}};
  EXPECT_EQ(next({"A", "B", "C"}, js, RankingGoal::pick_one()), "A-C");
  Retired withdrawn;
  withdrawn.retired.emplace("ev-01");
  EXPECT_EQ(next({"A", "B", "C"}, js, RankingGoal::pick_one(), withdrawn), "none");
}

TEST(GoalConsequence, WhatEachGoalDependsOn) {
  const std::vector<std::string> names = {"a", "b", "c", "d"};
  const PreferenceGraph g = graph_of(names, {{"a=b"}, {"a>c"}, {"b>c"}, {"c>d"}});
  const PreferenceGraph open = graph_of(names, {{"a>c"}, {"b>c"}, {"c>d"}});

  const auto best = [](const PreferenceGraph& graph) {
    return crosscheck::goal_consequence(rank(graph, RankingGoal::pick_one()),
                                        RankingGoal::pick_one())
        .best;
  };
  EXPECT_EQ(best(g), ids_of({"a", "b"}));  // a tied first row is a settled best
  EXPECT_EQ(best(graph_of(names, {{"b>a"}, {"b>c"}, {"b>d"}})), ids_of({"b"}));
  EXPECT_EQ(best(open), std::nullopt);  // first row unresolved
  EXPECT_EQ(best(graph_of({}, {})), std::nullopt);

  const auto sure = [](const PreferenceGraph& graph, std::uint64_t k) {
    const RankingGoal goal = RankingGoal::shortlist(k);
    return crosscheck::goal_consequence(rank(graph, goal), goal).sure;
  };
  EXPECT_EQ(sure(g, 1), ids_of({}));
  EXPECT_EQ(sure(g, 2), ids_of({"a", "b"}));
  EXPECT_EQ(sure(g, 3), ids_of({"a", "b", "c"}));
  // Only whole rows ending within k count: an unresolved row straddling k adds nothing.
  EXPECT_EQ(sure(open, 1), ids_of({}));
  EXPECT_EQ(sure(open, 2), ids_of({"a", "b"}));

  const crosscheck::Consequence bands =
      crosscheck::goal_consequence(rank(open, RankingGoal::rank_all()), RankingGoal::rank_all());
  ASSERT_EQ(bands.bands.size(), 3u);
  EXPECT_EQ(bands.bands[0], (crosscheck::Band{1, 2, ids_of({"a", "b"})}));
  EXPECT_EQ(bands.bands[1], (crosscheck::Band{3, 3, ids_of({"c"})}));
  EXPECT_EQ(bands.bands[2], (crosscheck::Band{4, 4, ids_of({"d"})}));
}

TEST(ContextSpan, CountsDistinctContextsOrElseSteps) {
  struct Case {
    const char* name;
    std::vector<Judgement> judgements;
    std::vector<std::optional<const char*>> contexts;  // per event
    std::string i, j;
    std::uint64_t expected;
  };
  const std::vector<Case> cases = {
      {"X, X and Y", {{"a>b"}, {"b>c"}, {"c>d"}}, {"X", "X", "Y"}, "a", "d", 2},
      {"X and none", {{"a>b"}, {"b>c"}}, {"X", std::nullopt}, "a", "c", 1},
      {"three steps, no context", {{"a>b"}, {"b>c"}, {"c>d"}}, {}, "a", "d", 3},
      {"asked from below", {{"a>b"}, {"b>c"}}, {"X", "Y"}, "c", "a", 2},
      {"ties count too", {{"a=b"}, {"b=c"}}, {}, "a", "c", 2},
      {"unknown", {{"a>b"}}, {}, "c", "d", 0},
      {"conflicted", {{"a>b"}, {"b>a", "j"}}, {"X", "Y"}, "a", "b", 0},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    std::vector<PreferenceEvent> events = events_of(c.judgements);
    for (std::size_t k = 0; k < c.contexts.size(); ++k) {
      if (c.contexts[k]) events[k].context = ContextId(*c.contexts[k]);
    }
    auto g = PreferenceGraph::build_inner(ids_of({"a", "b", "c", "d"}), events, Retired{});
    ASSERT_TRUE(g);
    EXPECT_EQ(crosscheck::context_span(*g, *g->index_of(CandidateId(c.i)),
                                       *g->index_of(CandidateId(c.j))),
              c.expected);
  }
}

TEST(BuildHistory, EveryStoredJudgementCountsWhileItFitsTheCandidates) {
  const std::vector<CandidateId> ids = ids_of({"a", "b", "c"});
  // The owner prefers a over b, b over c, c over a, and the last was undone: in the
  // history it stands, so the circle is a conflict.
  const std::vector<PreferenceEvent> events =
      events_of({{"a>b"}, {"b>c"}, {"c>a"}, {"a>z", "", "ev-gone"}});
  Retired retired;
  retired.retired = {EventId("ev-02"), EventId("ev-gone")};
  retired.undone = {EventId("ev-02")};
  const auto ids_before = ids;
  const auto events_before = events;
  const Retired retired_before = retired;

  const auto current = PreferenceGraph::build_inner(ids, events, retired);
  ASSERT_TRUE(current);
  EXPECT_TRUE(current->conflicts().empty());

  const auto history = PreferenceGraph::build_history(ids, events, retired);
  ASSERT_TRUE(history) << history.error().message();
  ASSERT_EQ(history->conflicts().size(), 1u);
  EXPECT_EQ(history->conflicts()[0].members, ids_of({"a", "b", "c"}));
  EXPECT_EQ(history->relations().size(), 3u);
  EXPECT_EQ(history->retired_relations(), 0u);

  // A live judgement naming a removed candidate refuses the build.
  std::vector<PreferenceEvent> live = events;
  live.push_back(event_of({"c>gone", "", "ev-live"}, 0));
  const auto refused = PreferenceGraph::build_history(ids, live, retired);
  ASSERT_FALSE(refused);
  EXPECT_EQ(refused.error(), KernelError::unknown_candidate(CandidateId("gone")));

  // A withdrawn judgement that no longer fits is dropped, one that fits stands; the
  // latest judgement of a party stands even when withdrawn.
  const std::vector<PreferenceEvent> revised = events_of({{"a>b"}, {"a<b"}, {"b>c"}});
  const Retired withdrawn{{EventId("ev-01")}, {}};
  const auto revised_history = PreferenceGraph::build_history(ids, revised, withdrawn);
  ASSERT_TRUE(revised_history);
  EXPECT_EQ(revised_history->relation(CandidateId("b"), CandidateId("a")),
            Relation::greater(RelationKind::DIRECT));
  EXPECT_EQ(revised_history->superseded_events(), 1u);
  EXPECT_EQ(revised_history->retired_relations(), 0u);

  // Repeated candidates are refused as by any build.
  const auto repeated = PreferenceGraph::build_history(ids_of({"b", "a", "b"}), events, retired);
  ASSERT_FALSE(repeated);
  EXPECT_EQ(repeated.error(), KernelError::duplicate_candidate(CandidateId("b")));

  EXPECT_EQ(ids, ids_before);
  EXPECT_EQ(events, events_before);
  EXPECT_EQ(retired.retired, retired_before.retired);
  EXPECT_EQ(retired.undone, retired_before.undone);
}

}  // namespace
}  // namespace parimonde::kernel
