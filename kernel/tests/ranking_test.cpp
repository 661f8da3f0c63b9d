// Ranking for each goal, position bounds, and the JSON forms of goals and rankings.
#include <algorithm>
#include <numeric>
#include <random>
#include <string>
#include <tuple>
#include <vector>

#include <fmt/ranges.h>
#include <gtest/gtest.h>

#include "kernel/graph.hpp"
#include "kernel/ranking.hpp"
#include "kernel/tests/judgements.hpp"

namespace parimonde::kernel {
namespace {

using testing::graph_of;
using testing::Judgement;

// "1-1 RESOLVED A | 2-3 UNRESOLVED B,C"
std::string describe(const std::vector<RankRow>& rows) {
  std::string out;
  // The separator goes before a row and only once something is written, so no rows give "" and one
  // row has no trailing bar.
  for (const RankRow& r : rows) {
    if (!out.empty()) out += " | ";
    out += fmt::format("{}-{} {} ", r.from, r.to, token(r.kind));
    for (std::size_t k = 0; k < r.members.size(); ++k)
      out += fmt::format("{}{}", k ? "," : "", r.members[k]);
  }
  return out;
}

std::string describe(const RankingStatus& s) {
  std::string out(token(s.kind));
  // k is shown for this kind alone, so a k left in a status of another kind would go unnoticed
  // here.
  if (s.kind == RankingStatus::Kind::TOP_K_RESOLVED) out += fmt::format(" {}", s.k);
  return out;
}

const RankingGoal kPick = RankingGoal::pick_one();
const RankingGoal kAll = RankingGoal::rank_all();
const RankingGoal kExplore = RankingGoal::explore();
RankingGoal shortlist(std::uint64_t k) { return RankingGoal::shortlist(k); }

// One graph ranked under several goals. Rows and status are expected to be the same for all the
// goals of a case, so a graph whose status changes with the goal appears as several cases.
struct RankCase {
  std::string name;
  std::vector<std::string> candidates;
  std::vector<Judgement> judgements;
  // A case with an empty list here would check nothing.
  std::vector<RankingGoal> goals;
  std::string rows;
  // A bare "TOP_K_RESOLVED" takes its k from the goal being tried; with a number written after it,
  // it is compared as it stands.
  std::string status;
};

TEST(Ranking, RowsAndStatusForEachGoal) {
  const std::vector<std::string> ABC = {"A", "B", "C"};
  const std::vector<std::string> ABCD = {"A", "B", "C", "D"};
  // Used where the status must not depend on the goal: a total order, a cycle or a graph without
  // relations is reported as such even when a shortlist would be settled.
  const std::vector<RankingGoal> every = {kPick, shortlist(1), shortlist(2), kAll, kExplore};
  // A candidate's range runs from one more than the number above it to n less the number below it.
  // In the diamond, B and C have one above and one below, so both get 2-3, while A gets 1-1 and D
  // 4-4. Ranges that overlap share a row: with only A>B among three, A is 1-2, B 2-3 and C 1-3,
  // which makes one row 1-3. A shortlist is resolved when its cut falls between rows: 3 does in
  // the diamond, 2 would split B from C. A cut at 0, or at or past the end, splits nothing.
  const std::vector<RankCase> cases = {
      {"no candidates", {}, {}, every, "", "TOTAL_ORDER"},
      {"one candidate", {"A"}, {}, every, "1-1 RESOLVED A", "TOTAL_ORDER"},
      {"two never compared",
       {"A", "B"},
       {},
       every,
       "1-2 UNRESOLVED A,B",
       "INSUFFICIENT_INFORMATION"},
      {"two only skipped",
       {"A", "B"},
       {{"A?B"}},
       every,
       "1-2 UNRESOLVED A,B",
       "INSUFFICIENT_INFORMATION"},
      {"two judged equal", {"A", "B"}, {{"A=B"}}, every, "1-2 TIED A,B", "TOTAL_ORDER"},
      {"a chain",
       ABC,
       {{"A>B"}, {"B>C"}},
       every,
       "1-1 RESOLVED A | 2-2 RESOLVED B | 3-3 RESOLVED C",
       "TOTAL_ORDER"},
      {"a chain given bottom up",
       ABC,
       {{"B<A"}, {"C<B"}},
       every,
       "1-1 RESOLVED A | 2-2 RESOLVED B | 3-3 RESOLVED C",
       "TOTAL_ORDER"},
      {"best of three, pick one",
       ABC,
       {{"A>B"}, {"A>C"}},
       {kPick},
       "1-1 RESOLVED A | 2-3 UNRESOLVED B,C",
       "BEST_ONLY_RESOLVED"},
      {"best of three, shortlist 1",
       ABC,
       {{"A>B"}, {"A>C"}},
       {shortlist(1)},
       "1-1 RESOLVED A | 2-3 UNRESOLVED B,C",
       "TOP_K_RESOLVED 1"},
      {"best of three, shortlist 2",
       ABC,
       {{"A>B"}, {"A>C"}},
       {shortlist(2)},
       "1-1 RESOLVED A | 2-3 UNRESOLVED B,C",
       "PARTIAL_ORDER"},
      {"best of three, rank all or explore",
       ABC,
       {{"A>B"}, {"A>C"}},
       {kAll, kExplore},
       "1-1 RESOLVED A | 2-3 UNRESOLVED B,C",
       "PARTIAL_ORDER"},
      {"best of three, shortlist 0, 3 or more",
       ABC,
       {{"A>B"}, {"A>C"}},
       {shortlist(0), shortlist(3), shortlist(UINT64_MAX)},
       "1-1 RESOLVED A | 2-3 UNRESOLVED B,C",
       "TOP_K_RESOLVED"},
      {"one unrelated",
       ABC,
       {{"A>B"}},
       {kPick, shortlist(1), shortlist(2), kAll},
       "1-3 UNRESOLVED A,B,C",
       "PARTIAL_ORDER"},
      {"one unrelated, shortlist 0 or all",
       ABC,
       {{"A>B"}},
       {shortlist(0), shortlist(3)},
       "1-3 UNRESOLVED A,B,C",
       "TOP_K_RESOLVED"},
      {"diamond, pick one",
       ABCD,
       {{"A>B"}, {"A>C"}, {"B>D"}, {"C>D"}},
       {kPick},
       "1-1 RESOLVED A | 2-3 UNRESOLVED B,C | 4-4 RESOLVED D",
       "BEST_ONLY_RESOLVED"},
      {"diamond, shortlist 3",
       ABCD,
       {{"A>B"}, {"A>C"}, {"B>D"}, {"C>D"}},
       {shortlist(3)},
       "1-1 RESOLVED A | 2-3 UNRESOLVED B,C | 4-4 RESOLVED D",
       "TOP_K_RESOLVED 3"},
      {"diamond, shortlist 2",
       ABCD,
       {{"A>B"}, {"A>C"}, {"B>D"}, {"C>D"}},
       {shortlist(2), kAll},
       "1-1 RESOLVED A | 2-3 UNRESOLVED B,C | 4-4 RESOLVED D",
       "PARTIAL_ORDER"},
      {"a tied top still picks one",
       ABCD,
       {{"A=B"}, {"A>C"}, {"A>D"}},
       {kPick},
       "1-2 TIED A,B | 3-4 UNRESOLVED C,D",
       "BEST_ONLY_RESOLVED"},
      {"a tied top, shortlist 2",
       ABCD,
       {{"A=B"}, {"A>C"}, {"A>D"}},
       {shortlist(2)},
       "1-2 TIED A,B | 3-4 UNRESOLVED C,D",
       "TOP_K_RESOLVED 2"},
      {"a tied top cannot be split by a shortlist of 1",
       ABCD,
       {{"A=B"}, {"A>C"}, {"A>D"}},
       {shortlist(1)},
       "1-2 TIED A,B | 3-4 UNRESOLVED C,D",
       "PARTIAL_ORDER"},
      {"a tie below a winner",
       ABC,
       {{"A>B"}, {"A>C"}, {"B=C"}},
       every,
       "1-1 RESOLVED A | 2-3 TIED B,C",
       "TOTAL_ORDER"},
      {"cycle", ABC, {{"A>B"}, {"B>C"}, {"C>A"}}, every, "1-3 CONFLICTED A,B,C", "CYCLIC"},
      {"parties disagree",
       {"A", "B"},
       {{"A>B"}, {"B>A", "ana"}},
       every,
       "1-2 CONFLICTED A,B",
       "CYCLIC"},
      {"contradicted tie",
       ABC,
       {{"A=B"}, {"B=C"}, {"A>C"}},
       every,
       "1-3 CONFLICTED A,B,C",
       "CYCLIC"},
      {"a cycle below a winner",
       ABCD,
       {{"A>B"}, {"A>C"}, {"A>D"}, {"B>C"}, {"C>D"}, {"D>B"}},
       every,
       "1-1 RESOLVED A | 2-4 CONFLICTED B,C,D",
       "CYCLIC"},
      {"a skip relates nothing",
       ABC,
       {{"A>B"}, {"C?A"}},
       {kAll},
       "1-3 UNRESOLVED A,B,C",
       "PARTIAL_ORDER"},
  };
  for (const RankCase& c : cases) {
    // Built once per case, since ranking under one goal must leave nothing behind that changes the
    // next.
    const PreferenceGraph g = graph_of(c.candidates, c.judgements);
    for (const RankingGoal& goal : c.goals) {
      SCOPED_TRACE(c.name + " " + json_text(goal));
      const Ranking r = rank(g, goal);
      EXPECT_EQ(describe(r.rows), c.rows);
      std::string status = c.status;
      // The k echoed is the goal's own, not cut down to the number of candidates:
      // shortlist(UINT64_MAX) over three candidates expects 18446744073709551615. The test for
      // equality leaves alone a status that already carries its number.
      if (status == "TOP_K_RESOLVED") status += fmt::format(" {}", goal.k);
      EXPECT_EQ(describe(r.status), status);
      EXPECT_EQ(r.goal, goal);
      EXPECT_EQ(r.stats, g.stats());
      EXPECT_EQ(r.conflicts, g.conflicts());
      // The count in the statistics and the list itself must agree, whichever of the two a reader
      // uses.
      EXPECT_EQ(r.stats.conflicts, r.conflicts.size());
    }
  }
}

TEST(Ranking, GroupBoundsOrderEqualRangesBySmallestCandidate) {
  // d's component completes first in the component search, yet c sorts before it.
  const PreferenceGraph g = graph_of({"a", "b", "c", "d"}, {{"a>d"}, {"b>c"}});
  // The rest of the test depends on this: if c's component were numbered before d's, bounds left
  // in component order would pass as well.
  ASSERT_LT(g.component()[3], g.component()[2]);
  std::vector<std::string> seen;
  for (const GroupBounds& b : group_bounds(g)) {
    seen.push_back(
        fmt::format("{}:{}-{}x{}", g.candidates()[b.representative], b.from, b.to, b.size));
    // The representative is the first of the component's members, which ties the two views of a
    // group together.
    EXPECT_EQ(g.members()[b.component].front(), b.representative);
  }
  // With a>d, a has none above and one below, so it runs from 0+1 to 4-1, that is 1-3; d has one
  // above and none below, 2-4. c and d share the range 2-4, and the smaller candidate goes first.
  EXPECT_EQ(seen, (std::vector<std::string>{"a:1-3x1", "b:1-3x1", "c:2-4x1", "d:2-4x1"}));

  // Bounds count candidates, not groups. The tied b and c form one group with a below them, so it
  // runs from 1 to 3-1=2 with size 2 and b, the smaller, as representative; a has two above it and
  // gets 3-3.
  const PreferenceGraph tied = graph_of({"a", "b", "c"}, {{"c=b"}, {"b>a"}});
  std::vector<std::string> tied_seen;
  for (const GroupBounds& b : group_bounds(tied))
    tied_seen.push_back(
        fmt::format("{}:{}-{}x{}", tied.candidates()[b.representative], b.from, b.to, b.size));
  EXPECT_EQ(tied_seen, (std::vector<std::string>{"b:1-2x2", "a:3-3x1"}));
}

// Over graphs whose components come out of order (chains, ties, cycles, skips and many
// candidates never judged): the bounds are those a comparison sort gives, and a ranking that
// gives its members by index is the ranking that names them.
TEST(Ranking, GroupBoundsInOrderAndMembersByIndexOverRandomGraphs) {
  std::mt19937 rng(4517);
  // Tells whether some round had components out of order. Without such a round, the comparison
  // below could not tell sorting from doing nothing.
  bool met_unsorted = false;
  for (int round = 0; round < 300; ++round) {
    const std::size_t n = 1 + rng() % 60;
    std::vector<std::string> names;
    for (std::size_t k = 0; k < n; ++k) names.push_back(fmt::format("c{:02}", k));
    std::vector<Judgement> js;
    // Judgements start only from the last `judged` candidates, so the earlier ones often stay
    // without any. With n=10 and judged=4, a falls in 6 to 9 and b in 0 to 9.
    const std::size_t judged = rng() % (n + 1);
    // When `judged` is 0 the body never runs, which keeps `rng() % judged` from dividing by zero.
    for (std::size_t k = 0; k < 2 * judged && n > 1; ++k) {
      const std::size_t a = rng() % judged + (n - judged), b = rng() % n;
      // A candidate is not judged against itself, so a round may hold fewer than 2 * judged
      // judgements.
      if (a == b) continue;
      // Every third round draws from all four operators; the others take index 0 only, which is
      // '>'. Cycles can arise in either kind, as a and b come in no fixed order.
      js.push_back({names[a] + ">=<?"[rng() % (round % 3 == 0 ? 4 : 1)] + names[b]});
    }
    const PreferenceGraph g = graph_of(names, js);
    // The expected bounds, worked out from the graph's counts alone, one per component and in
    // component order.
    std::vector<GroupBounds> plain;
    for (std::size_t c = 0; c < g.component_count(); ++c)
      plain.push_back({c, g.above_count()[c] + 1, n - g.below_count()[c], g.component_size()[c],
                       g.members()[c].front()});
    // No two components share a representative, so this leaves no equal elements and the sort has
    // a single possible result.
    const auto before = [](const GroupBounds& x, const GroupBounds& y) {
      return std::tie(x.from, x.to, x.representative) < std::tie(y.from, y.to, y.representative);
    };
    // Has to come before the sort, after which the answer would be true in all rounds.
    met_unsorted = met_unsorted || !std::is_sorted(plain.begin(), plain.end(), before);
    std::sort(plain.begin(), plain.end(), before);
    SCOPED_TRACE(fmt::format("round {}", round));
    EXPECT_EQ(group_bounds(g), plain);
    for (const RankingGoal& goal : {kPick, shortlist(3), kAll}) {
      // Fresh for each goal. When it is passed, the rows come back without members and the indices
      // are written here, one list per row in row order.
      RankedIndices indices;
      Ranking indexed = rank(g, goal, &indices);
      ASSERT_EQ(indices.size(), indexed.rows.size());
      for (std::size_t r = 0; r < indices.size(); ++r) {
        EXPECT_TRUE(indexed.rows[r].members.empty());
        // Putting the names back from the indices lets the whole ranking be compared with the one
        // that names its members itself, so goal, status and statistics are covered too.
        for (const Index m : indices[r]) indexed.rows[r].members.push_back(g.candidates()[m]);
      }
      EXPECT_EQ(indexed, rank(g, goal));
    }
  }
  EXPECT_TRUE(met_unsorted);
}

TEST(Ranking, DoesNotDependOnTheOrderOfCandidatesOrOfDistinctPairs) {
  std::vector<std::string> names = {"c1", "c2", "c3", "c4", "c5", "c6"};
  // No pair is judged twice, so no judgement can take another's place as the order changes. The
  // ranking is c1 and c2 unresolved at 1-2, c3 at 3, c4 at 4, then c5 and c6 tied at 5-6.
  std::vector<Judgement> js = {{"c1>c3"}, {"c2>c3"}, {"c3>c4"}, {"c5=c6"}, {"c4>c6", "ana"}};
  const PreferenceGraph first = graph_of(names, js);
  std::mt19937 rng(7);
  for (int round = 0; round < 20; ++round) {
    std::shuffle(names.begin(), names.end(), rng);
    std::shuffle(js.begin(), js.end(), rng);
    // `graph_of` numbers events by their position in the list, so a shuffle also gives the
    // judgements other event ids; the rows and status must not depend on those either.
    const PreferenceGraph g = graph_of(names, js);
    for (const RankingGoal& goal : {kPick, shortlist(2), kAll}) {
      const Ranking a = rank(first, goal), b = rank(g, goal);
      EXPECT_EQ(a.rows, b.rows);
      EXPECT_EQ(a.status, b.status);
    }
    // Only the number of groups is compared, since bounds refer to components and candidates by
    // index.
    EXPECT_EQ(group_bounds(first).size(), group_bounds(g).size());
  }
}

// A preferred to B and to C, nothing else, under every goal.
TEST(Ranking, JsonOfBestOfThree) {
  // The candidates are given out of order and one judgement is written with '<', yet the JSON
  // below lists B before C and places A on top.
  const PreferenceGraph g = graph_of({"B", "A", "C"}, {{"A>B", "", "ev-1"}, {"C<A", "", "ev-2"}});
  // The part of the text that is the same under all the goals. Of the three pairs, two are judged
  // directly and one, B with C, is unresolved.
  const std::string body =
      R"("rows":[{"from":1,"to":1,"kind":"RESOLVED","members":["A"]},)"
      R"({"from":2,"to":3,"kind":"UNRESOLVED","members":["B","C"]}],)"
      R"("stats":{"candidates":3,"direct_relations":2,"superseded_events":0,)"
      R"("inferred_relations":0,"unresolved_pairs":1,"conflicted_pairs":0,"skipped_pairs":0,)"
      R"("conflicts":0,"retired_relations":0},"conflicts":[]})";
  // Each head is an unfinished object ending in a comma; `body` supplies the rest and the closing
  // brace. Only the two resolved by a goal's own terms differ from PARTIAL_ORDER, and k is written
  // in the status only for a resolved shortlist.
  const std::vector<std::pair<RankingGoal, std::string>> cases = {
      {kPick, R"({"goal":{"goal":"pick_one"},"status":{"status":"BEST_ONLY_RESOLVED"},)"},
      {shortlist(1),
       R"({"goal":{"goal":"shortlist","k":1},"status":{"status":"TOP_K_RESOLVED","k":1},)"},
      {shortlist(2), R"({"goal":{"goal":"shortlist","k":2},"status":{"status":"PARTIAL_ORDER"},)"},
      {kAll, R"({"goal":{"goal":"rank_all"},"status":{"status":"PARTIAL_ORDER"},)"},
      {kExplore, R"({"goal":{"goal":"explore"},"status":{"status":"PARTIAL_ORDER"},)"},
  };
  for (const auto& [goal, head] : cases) {
    SCOPED_TRACE(json_text(goal));
    EXPECT_EQ(json_text(ranking::rank(g, goal)), head + body);
  }
}

TEST(Ranking, JsonCarriesTheConflictList) {
  // The owner and ana disagree, so both judgements stand: two direct relations and none
  // superseded. Two opposite edges already make a cycle, and since they come from different judges
  // `within_one_party` is false.
  const PreferenceGraph g = graph_of({"A", "B"}, {{"A>B", "", "ev-1"}, {"B>A", "ana", "ev-2"}});
  // The edges carry event ids but not the judge, so that flag is the only sign in this text that
  // two parties are involved.
  EXPECT_EQ(json_text(rank(g, kAll)),
            R"({"goal":{"goal":"rank_all"},"status":{"status":"CYCLIC"},)"
            R"("rows":[{"from":1,"to":2,"kind":"CONFLICTED","members":["A","B"]}],)"
            R"("stats":{"candidates":2,"direct_relations":2,"superseded_events":0,)"
            R"("inferred_relations":0,"unresolved_pairs":0,"conflicted_pairs":1,"skipped_pairs":0,)"
            R"("conflicts":1,"retired_relations":0},)"
            R"("conflicts":[{"kind":"CYCLE","members":["A","B"],"edges":[)"
            R"({"event_id":"ev-1","source":"USER","context":null,"assertion":"preference",)"
            R"("higher":"A","lower":"B"},)"
            R"({"event_id":"ev-2","source":"USER","context":null,"assertion":"preference",)"
            R"("higher":"B","lower":"A"}],"within_one_party":false}]})");
}

TEST(RankingGoal, WriterAndReaderAgree) {
  // The largest k catches a number passed through a double, which would come back as
  // 18446744073709551616.
  const std::vector<std::pair<RankingGoal, std::string>> cases = {
      {kPick, R"({"goal":"pick_one"})"},
      {shortlist(0), R"({"goal":"shortlist","k":0})"},
      {shortlist(UINT64_MAX), R"({"goal":"shortlist","k":18446744073709551615})"},
      {kAll, R"({"goal":"rank_all"})"},
      {kExplore, R"({"goal":"explore"})"},
  };
  for (const auto& [goal, text] : cases) {
    EXPECT_EQ(json_text(goal), text);
    auto back = parse_ranking_goal(text);
    // Stops the test before `*back` is read from a failed parse.
    ASSERT_TRUE(back.has_value()) << text;
    EXPECT_EQ(*back, goal);
  }
}

TEST(RankingGoal, Reading) {
  struct Case {
    std::string text;
    // Empty when the text must be refused.
    std::optional<RankingGoal> goal;
    std::string refusal;  // the reader's message, without the position
  };
  // Fields may come in any order, and k counts only for a shortlist: under another goal it is
  // ignored even when it is a string, as are unknown fields. A repeated `goal` is refused even if
  // both values agree. 18446744073709551616 is one more than a u64 holds.
  const std::vector<Case> cases = {
      {R"({"k":3,"goal":"shortlist"})", shortlist(3), ""},
      {R"({"goal":"rank_all","k":5})", kAll, ""},
      {R"({"goal":"pick_one","k":"x","other":[1]})", kPick, ""},
      {R"( {"goal":"explore"} )", kExplore, ""},
      {R"({})", std::nullopt, "missing field `goal`"},
      {R"({"k":1})", std::nullopt, "missing field `goal`"},
      {R"({"goal":"explore","goal":"explore"})", std::nullopt, "duplicate field `goal`"},
      {R"({"goal":"Pick_one"})", std::nullopt,
       "unknown variant `Pick_one`, expected one of `pick_one`, `shortlist`, `rank_all`, "
       "`explore`"},
      {R"({"goal":"shortlist"})", std::nullopt, "missing field `k`"},
      {R"({"goal":"shortlist","k":1,"k":2})", std::nullopt, "duplicate field `k`"},
      {R"({"goal":"shortlist","k":-1})", std::nullopt, "invalid value: integer `-1`, expected u64"},
      {R"({"goal":"shortlist","k":1.5})", std::nullopt,
       "invalid type: floating point `1.5`, expected u64"},
      {R"({"goal":"shortlist","k":"3"})", std::nullopt,
       R"(invalid type: string "3", expected u64)"},
      {R"({"goal":"shortlist","k":null})", std::nullopt, "invalid type: null, expected u64"},
      {R"({"goal":"shortlist","k":18446744073709551616})", std::nullopt, ""},
      {R"(["shortlist",3])", std::nullopt, ""},
      {R"({"goal":"explore"} x)", std::nullopt, ""},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.text);
    auto got = parse_ranking_goal(c.text);
    if (c.goal) {
      ASSERT_TRUE(got.has_value()) << got.error().describe();
      EXPECT_EQ(*got, *c.goal);
      // An accepted text has no error to look at, so the refusal checks are passed over.
      continue;
    }
    ASSERT_FALSE(got.has_value());
    // With no message given, the case asks only that the text be refused, leaving the wording
    // open.
    if (!c.refusal.empty()) {
      EXPECT_EQ(got.error().message, c.refusal);
    }
  }
}

// Random consistent judgements over a hidden order: with every adjacent pair of the
// order judged (plus some other pairs in the order's direction, by several parties, in
// any recording order), the ranking is that order; without any one adjacent pair it is
// not a total order, since nothing else can place those two.
TEST(Ranking, AdjacentJudgementsOfAHiddenOrderSettleItAndEachOneIsNeeded) {
  std::mt19937 rng(20240611);
  for (int round = 0; round < 200; ++round) {
    // From 1 to 8 candidates. With one there is no adjacent pair: the ranking must still be a
    // total order, and the removal loop does nothing.
    const std::size_t n = 1 + rng() % 8;
    std::vector<std::string> names;
    for (std::size_t k = 0; k < n; ++k) names.push_back(fmt::format("cand-{}", k));
    std::vector<std::string> order = names;
    std::shuffle(order.begin(), order.end(), rng);

    const char* parties[] = {"", "ana", "bo"};
    // Kept apart so that one adjacent judgement can be left out while the extra ones all stay.
    std::vector<Judgement> adjacent, extra;
    for (std::size_t k = 0; k + 1 < n; ++k) {
      const bool flip = rng() % 2;
      // Both spellings say that order[k] is preferred, so the flip varies the side the winner is
      // on and not the meaning.
      const std::string text = flip ? order[k + 1] + "<" + order[k] : order[k] + ">" + order[k + 1];
      // Ids are set explicitly, so they stay with their judgement through the shuffles and do not
      // clash with the "ev-x-" ones.
      adjacent.push_back({text, parties[rng() % 3], fmt::format("ev-adj-{}", k)});
    }
    for (std::size_t i = 0; i < n; ++i) {
      // Starting at i + 2 leaves out neighbours: an extra judgement of an adjacent pair would
      // still settle it after its own was removed. Going from the higher to the lower place keeps
      // the judgements free of cycles.
      for (std::size_t j = i + 2; j < n; ++j) {
        if (rng() % 3 == 0)
          extra.push_back(
              {order[i] + ">" + order[j], parties[rng() % 3], fmt::format("ev-x-{}-{}", i, j)});
      }
    }

    // Ranks with the adjacent judgement at index `without` left out. It draws from the shared
    // generator, so each call records the judgements in a new random order.
    auto ranked = [&](std::size_t without) {
      std::vector<Judgement> js = extra;
      for (std::size_t k = 0; k < adjacent.size(); ++k)
        if (k != without) js.push_back(adjacent[k]);
      std::shuffle(js.begin(), js.end(), rng);
      return rank(graph_of(names, js), kAll);
    };

    SCOPED_TRACE(fmt::format("round {} order {}", round, fmt::join(order, " ")));
    // adjacent.size() matches no index, so nothing is left out.
    const Ranking full = ranked(adjacent.size());
    ASSERT_EQ(full.status.kind, RankingStatus::Kind::TOTAL_ORDER);
    // One row per candidate; it also has to hold before the rows are indexed below.
    ASSERT_EQ(full.rows.size(), n);
    for (std::size_t k = 0; k < n; ++k) {
      EXPECT_EQ(full.rows[k].kind, RowKind::RESOLVED);
      EXPECT_EQ(full.rows[k].from, k + 1);
      EXPECT_EQ(full.rows[k].members, std::vector<CandidateId>{CandidateId(order[k])});
    }
    // A chain of judgements can join two neighbours only through a candidate placed between them,
    // and there is none. In the order A, B, C without A>B, even B>C and A>C together say nothing
    // about A against B.
    for (std::size_t k = 0; k < adjacent.size(); ++k) {
      SCOPED_TRACE("without " + adjacent[k].text);
      EXPECT_NE(ranked(k).status.kind, RankingStatus::Kind::TOTAL_ORDER);
    }
  }
}

}  // namespace
}  // namespace parimonde::kernel
