// The cross-check search over a built graph against the plain search that builds and
// ranks one graph per pair, on generated decisions and every goal.
#include <gtest/gtest.h>

#include <algorithm>
#include <optional>
#include <random>
#include <string>
#include <vector>

#include <fmt/format.h>

#include "kernel/crosscheck.hpp"
#include "kernel/crosscheck_search.hpp"
#include "kernel/tests/generated_decisions.hpp"
#include "kernel/tests/judgements.hpp"

namespace parimonde::kernel {
namespace {

using testing::Decision;
using testing::generated;
using testing::goals_for;

std::string shown(const std::optional<crosscheck::CrossCheck>& c) {
  return c ? fmt::format("{}-{}", c->left, c->right) : "none";
}

// How many choices were compared, and how many of them named a pair.
struct Tally {
  int compared = 0;
  int chosen = 0;
};

void expect_same_choice(const Decision& d, const std::string& label, Tally& tally) {
  auto graph = PreferenceGraph::build_inner(d.candidates, d.events, d.retired);
  ASSERT_TRUE(graph) << label;
  for (const RankingGoal& goal : goals_for(d.candidates.size())) {
    const auto plain = crosscheck::next_crosscheck(d.candidates, d.events, d.retired, goal);
    const auto fast = crosscheck::next_crosscheck(*graph, goal);
    ++tally.compared;
    if (plain) ++tally.chosen;
    ASSERT_EQ(shown(fast), shown(plain))
        << label << ", goal " << json_text(goal) << ", " << d.events.size() << " events";
    // Every winner's disruptions from bit planes, from its first pair on.
    ASSERT_EQ(shown(crosscheck::search_crosscheck_with(*graph, goal, 1, 4096)), shown(plain))
        << label << ", goal " << json_text(goal) << ", planes";
    // All but the highest ceilings in listed order.
    ASSERT_EQ(shown(crosscheck::search_crosscheck_with(*graph, goal, 32, 1)), shown(plain))
        << label << ", goal " << json_text(goal) << ", listed order";
    // The listing, the weighing winner by winner and the chains shared among threads, each
    // thread with a search of its own.
    for (const std::size_t threads : {2, 3, 8}) {
      ASSERT_EQ(shown(crosscheck::search_crosscheck_with(*graph, goal, 32, 1, threads)),
                shown(plain))
          << label << ", goal " << json_text(goal) << ", " << threads << " threads";
    }
  }
}

// Compares the choices on `rounds` decisions, make(rng, round) making each.
template <class Make>
Tally same_choices(std::uint32_t seed, int rounds, Make make) {
  std::mt19937 rng(seed);
  Tally tally;
  for (int round = 0; round < rounds; ++round) {
    expect_same_choice(make(rng, round), fmt::format("round {}", round), tally);
    if (::testing::Test::HasFatalFailure()) break;
  }
  return tally;
}

TEST(CrosscheckSearch, ChoosesAsThePlainSearchOnSmallDecisions) {
  const Tally tally = same_choices(20261226, 1500, [](std::mt19937& rng, int) {
    const std::size_t n = std::uniform_int_distribution<std::size_t>(0, 12)(rng);
    const std::size_t answers = std::uniform_int_distribution<std::size_t>(0, 3 * n + 2)(rng);
    return generated(rng, n, answers);
  });
  // The generator must mostly make decisions that have a pair to check.
  EXPECT_GT(tally.chosen, tally.compared / 3);
}

// Over 64 components the sets span several words.
TEST(CrosscheckSearch, ChoosesAsThePlainSearchOnWideDecisions) {
  same_choices(77, 8, [](std::mt19937& rng, int) {
    const std::size_t n = std::uniform_int_distribution<std::size_t>(65, 100)(rng);
    const std::size_t answers = std::uniform_int_distribution<std::size_t>(n, 3 * n)(rng);
    return generated(rng, n, answers);
  });
}

// Up to 2,000 candidates, most never judged: a few chains, a star, tie groups and skips, so
// the chains reach across many words of the rows and most pairs can disrupt nothing.
TEST(CrosscheckSearch, ChoosesAsThePlainSearchOnLargeDecisionsOfFewJudged) {
  const Tally tally = same_choices(4512, 14, [](std::mt19937& rng, int round) {
    return testing::with_classes(rng, round < 6 ? 150 : round < 12 ? 700 : 2000);
  });
  EXPECT_GT(tally.chosen, tally.compared / 4);
}

// Many answers a candidate on random pairs, as a decision grows: hundreds of pairs whose
// contrary answers disrupt nothing, and chains of several steps, with and without contexts.
TEST(CrosscheckSearch, ChoosesAsThePlainSearchOnDecisionsOfManyAnswers) {
  const Tally tally = same_choices(4513, 6, [](std::mt19937& rng, int round) {
    const std::size_t n = std::uniform_int_distribution<std::size_t>(40, 90)(rng);
    Decision d = testing::generated_order(rng, n, n * (2 + round % 3));
    if (round % 2 == 1) {
      for (std::size_t k = 0; k < d.events.size(); k += 3)
        d.events[k].context = ContextId(fmt::format("ctx-{}", k % 5));
    }
    return d;
  });
  EXPECT_GT(tally.chosen, tally.compared / 3);
}

TEST(CrosscheckSearch, ChoosesAsThePlainSearchOnTheFixedCases) {
  using testing::event_of;
  using testing::ids_of;
  using testing::Judgement;
  const std::vector<std::pair<std::vector<std::string>, std::vector<Judgement>>> cases = {
      {{"A", "B", "C"}, {{"A>B"}, {"B>C"}}},
      {{"a", "b", "c", "d"}, {{"a>c"}, {"b>c"}, {"c>d"}}},
      {{"a", "b", "c", "d", "e"}, {{"a>c"}, {"d>a"}, {"a>e"}, {"b>c"}}},
      {{"a", "b", "c", "d"}, {{"c>a"}, {"d>a"}, {"c>b"}, {"b>d"}}},
      {{"a", "b", "c", "x", "y", "z"}, {{"a>b"}, {"b>c"}, {"x>y"}, {"y>z"}, {"z>x"}}},
      {{"y", "w", "x", "l"}, {{"w>x"}, {"x>l"}, {"y>l"}}},
      {{"a", "b", "c", "d"}, {{"a=b"}, {"a>c"}, {"b>c"}, {"c>d"}}},
  };
  Tally tally;
  for (const auto& [names, judgements] : cases) {
    Decision d;
    d.candidates = ids_of(names);
    for (std::size_t k = 0; k < judgements.size(); ++k)
      d.events.push_back(event_of(judgements[k], k));
    expect_same_choice(d, judgements.front().text, tally);
  }
}

// Long chains with a few candidates off to the side: a winner then has its few unknowns in
// one word of a row that spans several, which is where the counts take the short way.
TEST(CrosscheckSearch, ChoosesAsThePlainSearchOnLongChains) {
  using testing::event_of;
  using testing::Judgement;
  struct Case {
    std::size_t length;
    std::vector<std::string> side;  // judgements beside the chain c000 > c001 > ...
  };
  const std::vector<Case> cases = {
      {70, {"p>c003", "c040>q"}},
      {70, {"p>c003", "p>c005", "c060>q", "r>c030"}},
      {100, {"p>c010", "c020>p", "c090>q", "c050<c052"}},
      {130, {"p>c002", "c100>q", "c065=c066", "r>c001", "c120>r"}},
      {140, {"p>c070", "c000>p", "q>c001", "c003>s", "s>c120"}},
  };
  Tally tally;
  for (const Case& c : cases) {
    Decision d;
    for (std::size_t k = 0; k < c.length; ++k) d.candidates.emplace_back(fmt::format("c{:03}", k));
    for (const char* side : {"p", "q", "r", "s"}) d.candidates.emplace_back(side);
    std::vector<Judgement> judgements;
    for (std::size_t k = 0; k + 1 < c.length; ++k)
      judgements.push_back({fmt::format("c{:03}>c{:03}", k, k + 1)});
    for (const std::string& text : c.side) judgements.push_back({text});
    for (std::size_t k = 0; k < judgements.size(); ++k)
      d.events.push_back(event_of(judgements[k], k));
    expect_same_choice(d, fmt::format("chain of {}", c.length), tally);
    if (HasFatalFailure()) return;
  }
}

// A short chain over a star of many leaves, beside candidates never judged: no pair's
// contrary answer disrupts anything, so every pair of the head and a leaf is best, and its
// leaves lie in several words of a row.
TEST(CrosscheckSearch, ChoosesAsThePlainSearchOnWideStars) {
  using testing::event_of;
  using testing::Judgement;
  struct Case {
    std::size_t leaves;
    std::size_t unjudged;
    std::size_t chain;  // steps from the head down to the star's centre
  };
  const std::vector<Case> cases = {{70, 1, 1}, {130, 2, 1}, {150, 0, 2}, {200, 3, 3}};
  Tally tally;
  for (const Case& c : cases) {
    Decision d;
    std::vector<Judgement> judgements;
    for (std::size_t k = 0; k <= c.chain; ++k) {
      d.candidates.emplace_back(fmt::format("head{}", k));
      if (k > 0) judgements.push_back({fmt::format("head{}>head{}", k - 1, k)});
    }
    for (std::size_t k = 0; k < c.leaves; ++k) {
      d.candidates.emplace_back(fmt::format("leaf{:03}", k));
      judgements.push_back({fmt::format("head{}>leaf{:03}", c.chain, k)});
    }
    for (std::size_t k = 0; k < c.unjudged; ++k) d.candidates.emplace_back(fmt::format("u{}", k));
    for (std::size_t k = 0; k < judgements.size(); ++k)
      d.events.push_back(event_of(judgements[k], k));
    expect_same_choice(d, fmt::format("star of {}", c.leaves), tally);
    if (HasFatalFailure()) return;
  }
  EXPECT_GT(tally.chosen, 0);
}

// Hundreds of short chains alike: their pairs tie on everything but the pair hash, so the
// best pair may lie with any of hundreds of winners, far from the others in every row.
TEST(CrosscheckSearch, ChoosesAsThePlainSearchWhenEqualPairsLieFarApart) {
  using testing::event_of;
  using testing::Judgement;
  Tally tally;
  for (const std::size_t chains : {150, 260}) {
    Decision d;
    std::vector<Judgement> judgements;
    for (std::size_t k = 0; k < chains; ++k) {
      for (const char* step : {"a", "b", "c"})
        d.candidates.emplace_back(fmt::format("{}{}", step, k));
      judgements.push_back({fmt::format("a{0}>b{0}", k)});
      judgements.push_back({fmt::format("b{0}>c{0}", k)});
    }
    for (std::size_t k = 0; k < judgements.size(); ++k)
      d.events.push_back(event_of(judgements[k], k));
    expect_same_choice(d, fmt::format("{} chains", chains), tally);
    if (HasFatalFailure()) return;
  }
  EXPECT_GT(tally.chosen, 0);
}

// One change of a decision, of the kind `kind`: what the kept answer's key must notice,
// and a change it must not be fooled by (the same decision again).
void change(Decision& d, RankingGoal& goal, std::mt19937& rng, int kind, int step) {
  const auto below = [&](std::size_t m) {
    return std::uniform_int_distribution<std::size_t>(0, m - 1)(rng);
  };
  const std::size_t n = d.candidates.size();
  switch (kind) {
    case 0: {  // a new answer, either way round
      const std::size_t i = below(n);
      const std::size_t j = (i + 1 + below(n - 1)) % n;
      PreferenceEvent e;
      e.id = EventId(fmt::format("ev-new-{}", step));
      e.left = d.candidates[i];
      e.right = d.candidates[j];
      e.outcome = below(6) == 0 ? Outcome::tie() : Outcome::preferred(below(2) ? e.left : e.right);
      d.events.push_back(std::move(e));
      break;
    }
    case 1: {  // a context given, changed or taken away
      if (d.events.empty()) break;
      auto& context = d.events[below(d.events.size())].context;
      if (context && below(2) == 0)
        context.reset();
      else
        context = ContextId(fmt::format("ctx-{}", below(4)));
      break;
    }
    case 2:  // an event under another id (it may now lead among parallel relations)
      if (!d.events.empty())
        d.events[below(d.events.size())].id = EventId(fmt::format("ev-{:04}-{}", below(40), step));
      break;
    case 3: {  // an answer withdrawn, or a withdrawn one back
      if (d.events.empty()) break;
      const EventId& id = d.events[below(d.events.size())].id;
      if (d.retired.retired.erase(id) == 0) d.retired.retired.insert(id);
      d.retired.undone.erase(id);
      break;
    }
    case 4: {  // an answer the other way round
      if (d.events.empty()) break;
      PreferenceEvent& e = d.events[below(d.events.size())];
      if (e.outcome.is_preferred())
        e.outcome = Outcome::preferred(e.outcome.candidate() == e.left ? e.right : e.left);
      break;
    }
    case 5: {  // another goal
      const auto goals = goals_for(n);
      goal = goals[below(goals.size())];
      break;
    }
    case 6: {  // a candidate under another id everywhere: the same shape, other pair hashes
      const CandidateId old = d.candidates[below(n)];
      const CandidateId renamed(fmt::format("{}-{}", old, step));
      for (CandidateId& c : d.candidates)
        if (c == old) c = renamed;
      for (PreferenceEvent& e : d.events) {
        if (e.left == old) e.left = renamed;
        if (e.right == old) e.right = renamed;
        if (e.outcome.is_preferred() && e.outcome.candidate() == old)
          e.outcome = Outcome::preferred(renamed);
      }
      break;
    }
    default:  // nothing: the same decision is asked again
      break;
  }
}

// The answer kept from the last search, across sequences of changes to one decision:
// after every change, asked twice (the second time the kept answer is reused), it is the
// plain search's, and the search afresh agrees.
TEST(CrosscheckSearch, KeptAnswerFollowsEveryChangeOfTheDecision) {
  std::mt19937 rng(1226);
  for (int round = 0; round < 200; ++round) {
    const std::size_t n = std::uniform_int_distribution<std::size_t>(3, 9)(rng);
    Decision d = generated(rng, n, std::uniform_int_distribution<std::size_t>(n, 3 * n)(rng));
    const auto goals = goals_for(n);
    RankingGoal goal = goals[std::uniform_int_distribution<std::size_t>(0, goals.size() - 1)(rng)];
    for (int step = 0; step < 16; ++step) {
      const int kind = std::uniform_int_distribution<int>(0, 7)(rng);
      change(d, goal, rng, kind, step);
      auto graph = PreferenceGraph::build_inner(d.candidates, d.events, d.retired);
      ASSERT_TRUE(graph);
      const auto plain =
          shown(crosscheck::next_crosscheck(d.candidates, d.events, d.retired, goal));
      const std::string label =
          fmt::format("round {}, step {}, change {}, goal {}", round, step, kind, json_text(goal));
      ASSERT_EQ(shown(crosscheck::next_crosscheck(*graph, goal)), plain) << label;
      ASSERT_EQ(shown(crosscheck::next_crosscheck(*graph, goal)), plain) << label << ", kept";
      ASSERT_EQ(shown(crosscheck::search_crosscheck(*graph, goal)), plain) << label << ", afresh";
    }
  }
}

// A decision large enough that its kept key is read in several shares, against graphs
// that differ from it by one answer in each share: the answer kept for one graph is never
// given for the other, whichever of them was asked last.
TEST(CrosscheckSearch, KeptAnswerOfALargeDecisionIsNotTheAnswerOfOneAnswerMoreOrReversed) {
  std::mt19937 rng(1228);
  const Decision base = testing::generated_order(rng, 3000, 30000);
  auto base_graph = PreferenceGraph::build_inner(base.candidates, base.events, base.retired);
  ASSERT_TRUE(base_graph);
  const StandingRelations& relations = base_graph->relations();
  ASSERT_GT(relations.size(), 3 * std::size_t{8192});
  // The answer behind the relation at `at` of the base graph, the other way round.
  const auto reversed = [&](std::size_t at) {
    Decision d = base;
    const std::string_view id = relations.event_id(relations[at]);
    for (PreferenceEvent& e : d.events)
      if (e.id.view() == id)
        e.outcome = Outcome::preferred(e.outcome.candidate() == e.left ? e.right : e.left);
    return d;
  };
  // One answer more between the two candidates last in the graph's order.
  const auto one_more = [&] {
    Decision d = base;
    PreferenceEvent e;
    e.id = EventId("ev-one-more");
    e.left = base_graph->candidates()[base_graph->size() - 2];
    e.right = base_graph->candidates()[base_graph->size() - 1];
    e.outcome = Outcome::preferred(e.right);
    d.events.push_back(std::move(e));
    return d;
  };
  const auto expect_kept_apart = [&](const std::string& label, const Decision& d,
                                     const RankingGoal& goal, const std::string& base_answer) {
    auto graph = PreferenceGraph::build_inner(d.candidates, d.events, d.retired);
    ASSERT_TRUE(graph) << label;
    const auto afresh = shown(crosscheck::search_crosscheck(*graph, goal));
    ASSERT_EQ(shown(crosscheck::next_crosscheck(*base_graph, goal)), base_answer) << label;
    ASSERT_EQ(shown(crosscheck::next_crosscheck(*graph, goal)), afresh) << label;
    ASSERT_EQ(shown(crosscheck::next_crosscheck(*graph, goal)), afresh) << label << ", kept";
    ASSERT_EQ(shown(crosscheck::next_crosscheck(*base_graph, goal)), base_answer)
        << label << ", the base again";
  };
  for (const RankingGoal& goal : {RankingGoal::pick_one(), RankingGoal::rank_all()}) {
    const auto base_answer = shown(crosscheck::search_crosscheck(*base_graph, goal));
    expect_kept_apart("one answer more at the end", one_more(), goal, base_answer);
    if (HasFatalFailure()) return;
    // In every share of the key, a reversed answer that changes the pair to check: had the
    // share been passed over, the base's answer would be given for it.
    for (std::size_t share = 0; share * 8192 < relations.size(); ++share) {
      const std::size_t from = share * 8192;
      const std::size_t to = std::min(relations.size(), from + 8192);
      std::optional<std::size_t> found;
      // A few relations spread over the share, from its end down.
      for (std::size_t t = 0; !found && t < 40 && t * 211 < to - from; ++t) {
        const std::size_t at = to - 1 - t * 211;
        const Decision d = reversed(at);
        auto graph = PreferenceGraph::build_inner(d.candidates, d.events, d.retired);
        ASSERT_TRUE(graph);
        if (shown(crosscheck::search_crosscheck(*graph, goal)) != base_answer) found = at;
      }
      const std::string label =
          fmt::format("share {}, goal {}, relation {} reversed", share, json_text(goal),
                      found ? fmt::format("{}", *found) : "none");
      // Without an answer that differs, a kept answer given wrongly would go unseen.
      ASSERT_TRUE(found) << label;
      expect_kept_apart(label, reversed(*found), goal, base_answer);
      if (HasFatalFailure()) return;
    }
  }
}

}  // namespace
}  // namespace parimonde::kernel
