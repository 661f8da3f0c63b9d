// Conflicts and the parties behind them: which relations make each conflict, who
// contradicts itself, and the order of parties.
#include <gtest/gtest.h>

#include <map>
#include <string>
#include <vector>

#include "kernel/conflict.hpp"
#include "kernel/graph.hpp"
#include "kernel/tests/graph_fixture.hpp"

namespace parimonde::kernel {
namespace {

using namespace testing;

// Event lists are built into a graph, or relations handed straight to ConflictParties::of, and the
// resulting relations are flattened to event ids so that failures read easily. The graph's
// conflicts and conflict_parties are parallel lists, entry k of one belonging to entry k of the
// other. A party is listed for a conflict when its own relations contradict each other without
// help from anyone else's. The remaining tests fix the ordering and equality of parties, on which
// such grouping rests, and the exact JSON text.
std::vector<std::string> event_ids(const std::vector<DirectRelation>& relations) {
  std::vector<std::string> out;
  for (const DirectRelation& r : relations) out.push_back(r.event_id.text());
  return out;
}

// A conflict and its parties summarised as event ids; parties named "owner" or the judge
// name.
struct Expected {
  ConflictKind kind;
  std::vector<CandidateId> members;
  // Ordered by the pair of candidates, whichever way the preference points: in the owner's own
  // circle a-b, a-c, b-c gives e1, e3, e2. Relations on the same pair follow by event id in these
  // cases.
  std::vector<std::string> edges;
  // True when all the relations behind the conflict, ties included, come from one party. Two
  // judges who each contradict themselves still give false.
  bool within_one_party;
  // These lists include a party's ties even where edges leaves them out: with a tie group on a
  // circle, edges is e3, e2 but the owner's list is e1, e3, e2.
  std::vector<std::pair<std::string, std::vector<std::string>>> parties;
};

struct Case {
  const char* name;
  std::vector<PreferenceEvent> events;
  Expected expected;
};

TEST(ConflictParties, SelfContradictingPartiesWithinOneConflict) {
  const auto J = judge("J");
  const auto K = judge("K");
  // The same judge name with a slice is a different party from J, though both appear as "J" in the
  // expected lists.
  const auto JX = judge("J", {"X"});
  // Two cases need care. In the circle inside a larger one, the owner's e4 (c over d) is in the
  // conflict but not in the owner's list, because d is on no circle of the owner's alone. In the
  // whole tie group case, e4 orders just a and c, yet d and its tie e3 count too, since ties join
  // all four into one group.
  const Case cases[] = {
      {"owner against judge",
       {prefer("e1", "a", "b"), prefer("e2", "b", "a", J)},
       {ConflictKind::CYCLE, ids({"a", "b"}), {"e1", "e2"}, false, {}}},
      {"owner's own circle",
       {prefer("e1", "a", "b"), prefer("e2", "b", "c"), prefer("e3", "c", "a")},
       {ConflictKind::CYCLE,
        ids({"a", "b", "c"}),
        {"e1", "e3", "e2"},
        true,
        {{"owner", {"e1", "e3", "e2"}}}}},
      {"circle closed by a judge",
       {prefer("e1", "a", "b"), prefer("e2", "b", "c"), prefer("e3", "c", "a", J)},
       {ConflictKind::CYCLE, ids({"a", "b", "c"}), {"e1", "e3", "e2"}, false, {}}},
      {"owner's circle inside a larger one",
       {prefer("e1", "a", "b"), prefer("e2", "b", "c"), prefer("e3", "c", "a"),
        prefer("e4", "c", "d"), prefer("e5", "d", "a", J)},
       {ConflictKind::CYCLE,
        ids({"a", "b", "c", "d"}),
        {"e1", "e3", "e5", "e2", "e4"},
        false,
        {{"owner", {"e1", "e3", "e2"}}}}},
      {"tie group on the circle",
       {tie("e1", "a", "b"), prefer("e2", "b", "c"), prefer("e3", "c", "a")},
       {ConflictKind::CYCLE,
        ids({"a", "b", "c"}),
        {"e3", "e2"},
        true,
        {{"owner", {"e1", "e3", "e2"}}}}},
      {"tie on the circle from another party",
       {tie("e1", "a", "b", J), prefer("e2", "b", "c"), prefer("e3", "c", "a")},
       {ConflictKind::CYCLE, ids({"a", "b", "c"}), {"e3", "e2"}, false, {}}},
      {"tie group ordered by its own party",
       {tie("e1", "a", "b"), tie("e2", "b", "c"), prefer("e3", "a", "c")},
       {ConflictKind::TIE_CONTRADICTION,
        ids({"a", "b", "c"}),
        {"e1", "e3", "e2"},
        true,
        {{"owner", {"e1", "e3", "e2"}}}}},
      {"tie group ordered by a judge",
       {prefer("e2", "a", "b", J), tie("e1", "a", "b")},
       {ConflictKind::TIE_CONTRADICTION, ids({"a", "b"}), {"e1", "e2"}, false, {}}},
      {"the whole tie group counts",
       {tie("e1", "a", "b"), tie("e2", "b", "c"), tie("e3", "c", "d"), prefer("e4", "a", "c")},
       {ConflictKind::TIE_CONTRADICTION,
        ids({"a", "b", "c", "d"}),
        {"e1", "e4", "e2", "e3"},
        true,
        {{"owner", {"e1", "e4", "e2", "e3"}}}}},
      {"two judges, each in a circle of its own",
       {prefer("k1", "a", "b", K), prefer("k2", "b", "c", K), prefer("k3", "c", "a", K),
        prefer("j1", "c", "b", JX), prefer("j2", "b", "a", JX), prefer("j3", "a", "c", JX)},
       {ConflictKind::CYCLE,
        ids({"a", "b", "c"}),
        {"j2", "k1", "j3", "k3", "j1", "k2"},
        false,
        {{"J", {"j2", "j3", "j1"}}, {"K", {"k1", "k3", "k2"}}}}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    // The candidates are passed in reverse, so members and edges that come out in a, b, c order
    // show that they do not follow the input order.
    auto g = PreferenceGraph::build_inner(ids({"d", "c", "b", "a"}), c.events, {});
    ASSERT_TRUE(g) << g.error().message();
    // Stops the case here if the number of conflicts is wrong, because the lines below read entry
    // 0 of both lists.
    ASSERT_EQ(g->conflicts().size(), 1u);
    const Conflict& conflict = g->conflicts()[0];
    EXPECT_EQ(conflict.kind, c.expected.kind);
    EXPECT_EQ(conflict.members, c.expected.members);
    EXPECT_EQ(event_ids(conflict.edges), c.expected.edges);
    EXPECT_EQ(conflict.within_one_party, c.expected.within_one_party);
    std::vector<std::pair<std::string, std::vector<std::string>>> parties;
    for (const auto& [party, relations] : g->conflict_parties()[0].entries)
      parties.emplace_back(party.is_owner() ? "owner" : party.judge(), event_ids(relations));
    EXPECT_EQ(parties, c.expected.parties);
  }
}

TEST(ConflictParties, ExaminesOnlyTheGivenPartiesAndPairsUpToTheShorterList) {
  const CandidateIndex index = {
      {CandidateId("a"), 0}, {CandidateId("b"), 1}, {CandidateId("c"), 2}};
  auto relation = [](const char* event, const char* higher, const char* lower) {
    return DirectRelation{DirectRelation::Assertion::Preference,
                          CandidateId(higher),
                          CandidateId(lower),
                          EventId(event),
                          std::nullopt,
                          Source::USER};
  };
  const Party owner = Party::owner();
  const Party j = Party::judge_of("J", {});
  const std::vector<DirectRelation> relations = {relation("r1", "a", "b"), relation("r2", "b", "a"),
                                                 relation("r3", "b", "c"), relation("r4", "c", "a"),
                                                 relation("r5", "c", "b")};
  // Matched to relations by position. If r5 (c over b) counted as the owner's, it would contradict
  // r3 and appear in the owner's list.
  const std::vector<Party> relation_parties = {owner, j, owner, owner};  // r5 stays unpaired
  // The owner is given twice and still yields one entry. J is examined as well but has just r2,
  // which contradicts nothing by itself, so it gets no entry.
  const ConflictParties got =
      ConflictParties::of(std::vector<Party>{owner, j, owner}, relations, relation_parties, index);
  ASSERT_EQ(got.entries.size(), 1u);
  ASSERT_NE(got.find(owner), nullptr);
  // The given order is kept here; ordering by candidate pair would put r4 (a-c) before r3 (b-c).
  EXPECT_EQ(event_ids(*got.find(owner)), (std::vector<std::string>{"r1", "r3", "r4"}));
  EXPECT_EQ(got.find(j), nullptr);

  // The owner is not examined: nobody is.
  EXPECT_TRUE(
      ConflictParties::of(std::vector<Party>{j}, relations, relation_parties, index).empty());
}

TEST(Party, OrderAndNormalisedSlices) {
  // The owner comes first, then judges by name with capitals before small letters, then by slice
  // list, a shorter list before its extensions. {"Y", "X"} is sorted to {"X", "Y"} first, which
  // places it between {"X"} and {"Y"}.
  const std::vector<Party> ascending = {
      Party::owner(),
      Party::judge_of("A", {}),
      Party::judge_of("A", {"X"}),
      Party::judge_of("A", {"Y", "X"}),
      Party::judge_of("A", {"Y"}),
      Party::judge_of("B", {}),
      Party::judge_of("a", {}),
  };
  // Comparing all 49 pairs, each with itself included, checks that the order is strict and agrees
  // with equality.
  for (std::size_t i = 0; i < ascending.size(); ++i) {
    for (std::size_t j = 0; j < ascending.size(); ++j) {
      EXPECT_EQ(ascending[i] < ascending[j], i < j) << i << " " << j;
      EXPECT_EQ(ascending[i] == ascending[j], i == j) << i << " " << j;
    }
  }
  EXPECT_EQ(Party::judge_of("A", {"Y", "X", "X", "Y"}).slice(),
            (std::vector<std::string>{"X", "Y"}));

  // The two events differ in the order and repetition of slices and in the last argument to judge,
  // and none of these separates the parties.
  PreferenceEvent e = tie("e", "a", "b", judge("J", {"TEXT", "IMAGE"}, 1));
  PreferenceEvent f = tie("f", "a", "b", judge("J", {"IMAGE", "TEXT", "TEXT"}, 9));
  EXPECT_EQ(Party::of(e), Party::of(f));
  EXPECT_EQ(Party::of(tie("g", "a", "b")), Party::owner());
  EXPECT_NE(Party::of(tie("h", "a", "b", judge("", {}))), Party::owner());
}

TEST(ConflictJson, EmptyListAndBothEdgeForms) {
  EXPECT_EQ(conflicts_json({}), "[]");
  Conflict c{ConflictKind::TIE_CONTRADICTION, ids({"a", "b"}), {}, true};
  c.edges.push_back({DirectRelation::Assertion::Tie, CandidateId("a"), CandidateId("b"),
                     EventId("e1"), std::nullopt, Source::IMPORTED});
  // The id holds a real line break and the context real quotation marks, so both have to be
  // escaped in the output.
  c.edges.push_back({DirectRelation::Assertion::Preference, CandidateId("b"), CandidateId("a"),
                     EventId("e\n2"), ContextId("ctx \"1\""), Source::AI_SUGGESTED});
  // The expected text is made of raw literals, where \n is a backslash and an n, as JSON writes
  // it. The comparison is exact, so the order of the keys matters. A tie names its candidates a
  // and b, a preference higher and lower.
  EXPECT_EQ(
      conflicts_json(std::vector{c}),
      R"([{"kind":"TIE_CONTRADICTION","members":["a","b"],"edges":[)"
      R"({"event_id":"e1","source":"IMPORTED","context":null,"assertion":"tie","a":"a","b":"b"},)"
      R"({"event_id":"e\n2","source":"AI_SUGGESTED","context":"ctx \"1\"","assertion":"preference","higher":"b","lower":"a"}],)"
      R"("within_one_party":true}])");
}

}  // namespace
}  // namespace parimonde::kernel
