// The graph build: supersession per party, retirements, relations, statistics, conflicts
// with their exact JSON, and the refusals with the event that decides them.
#include <gtest/gtest.h>

#include <string>
#include <tuple>
#include <vector>

#include <fmt/format.h>

#include "kernel/graph.hpp"
#include "kernel/tests/graph_fixture.hpp"

namespace parimonde::kernel {
namespace {

using namespace testing;

// One edge object as the conflict writer puts it, context null and source USER.
std::string pref_json(const char* event, const char* higher, const char* lower) {
  // The ids go in unescaped, so a quote or backslash in one would make the expected text invalid
  // JSON. The key order is part of the expectation, because the result is compared as a string.
  return std::string(R"({"event_id":")") + event +
         R"(","source":"USER","context":null,"assertion":"preference","higher":")" + higher +
         R"(","lower":")" + lower + R"("})";
}
// Both ids are written in the order given, and the graph puts the smaller one first. The caller
// must do the same: an event recorded as tie("e1", "b", "a") is expected as tie_json("e1", "a",
// "b").
std::string tie_json(const char* event, const char* a, const char* b) {
  return std::string(R"({"event_id":")") + event +
         R"(","source":"USER","context":null,"assertion":"tie","a":")" + a + R"(","b":")" + b +
         R"("})";
}
// The items must already be JSON; they are only joined with commas. An empty vector gives "[]".
std::string list_json(const std::vector<std::string>& items) {
  std::string out = "[";
  for (std::size_t k = 0; k < items.size(); ++k) {
    if (k > 0) out += ',';
    out += items[k];
  }
  out += ']';
  return out;
}
// Takes members as a finished JSON array but joins the edges itself, in the order given. A case
// therefore pins the edge order as well as the edge set: by pair of candidates, then by party, not
// by event order.
std::string conflict_json(const char* kind, const std::string& members,
                          const std::vector<std::string>& edges, bool within) {
  std::string out =
      std::string(R"({"kind":")") + kind + R"(","members":)" + members + R"(,"edges":[)";
  for (std::size_t k = 0; k < edges.size(); ++k) {
    if (k > 0) out += ',';
    out += edges[k];
  }
  return out + R"(],"within_one_party":)" + (within ? "true" : "false") + "}";
}

// A relation reads from the first candidate of a pair to the second, so a preference for b over a
// is kLessDirect for (a, b) and kGreaterDirect for (b, a).
const Relation kGreaterDirect = Relation::greater(RelationKind::DIRECT);
const Relation kGreaterInferred = Relation::greater(RelationKind::INFERRED);
const Relation kLessDirect = Relation::less(RelationKind::DIRECT);
const Relation kEqualDirect = Relation::equivalent(RelationKind::DIRECT);
const Relation kEqualInferred = Relation::equivalent(RelationKind::INFERRED);
const Relation kUnknown = Relation::unknown();
const Relation kConflicted = Relation::conflicted();

// One row of the table: the inputs of a build, then everything expected of the graph. The
// initialisers are positional, so a new field in the middle shifts the values of every row.
struct GraphCase {
  const char* name;
  std::vector<CandidateId> candidates;
  std::vector<PreferenceEvent> events;
  Retired filter;
  // candidates, direct, superseded, inferred, unresolved, conflicted, skipped, conflicts,
  // retired
  GraphStats stats;
  // Only standing relations appear here; superseded, retired and skip events are absent. The order
  // is by candidate pair, then party: in the circle of three, e3 on (a, c) comes before e2 on (b,
  // c).
  std::vector<std::string> relation_events;  // event ids of `relations`, in order
  // The exact text of the whole conflict array, compared byte for byte, with "[]" where nothing
  // conflicts.
  std::string conflicts;
  // First candidate, second candidate and the relation of the first to the second. Both ids must
  // be among the row's candidates, since the loop dereferences their index lookup unchecked.
  std::vector<std::tuple<const char*, const char*, Relation>> pairs;
};

// Supersession is settled before retirement but after undoing. With e1 for a over b and e2 for b
// over a, retiring e2 leaves no relation, because e2 still replaces e1; undoing e2 brings e1 back.
// The pair counts add up too: in the seven-candidate row, 21 pairs are 5 conflicted (1 + 1 + 3)
// and 16 unresolved. Direct relations count judgements instead, so three parties agreeing on one
// pair count three.
std::vector<GraphCase> graph_cases() {
  // The version can vary while the party stays the same: versions 1 and 2 with the same slices in
  // another order, one of them repeated, still supersede each other.
  const auto J = [](std::vector<std::string> slice = {"TEXT"}, std::uint32_t v = 1) {
    return judge("J", std::move(slice), v);
  };
  return {
      {"nothing at all", {}, {}, {}, {0, 0, 0, 0, 0, 0, 0, 0, 0}, {}, "[]", {}},
      {"candidates only",
       ids({"d", "b", "a", "c"}),
       {},
       {},
       {4, 0, 0, 0, 6, 0, 0, 0, 0},
       {},
       "[]",
       {{"a", "d", kUnknown}, {"c", "c", kEqualDirect}}},
      {"preference withdrawn by a skip",
       ids({"a", "b"}),
       {prefer("e1", "a", "b"), skip("e2", "b", "a")},
       {},
       {2, 0, 1, 0, 1, 0, 1, 0, 0},
       {},
       "[]",
       {{"a", "b", kUnknown}}},
      {"later preference replaces the earlier",
       ids({"a", "b"}),
       {prefer("e1", "a", "b"), prefer("e2", "b", "a")},
       {},
       {2, 1, 1, 0, 0, 0, 0, 0, 0},
       {"e2"},
       "[]",
       {{"a", "b", kLessDirect}, {"b", "a", kGreaterDirect}}},
      {"retired replacement hides the earlier",
       ids({"a", "b"}),
       {prefer("e1", "a", "b"), prefer("e2", "b", "a")},
       retire({"e2"}),
       {2, 0, 1, 0, 1, 0, 0, 0, 1},
       {},
       "[]",
       {{"a", "b", kUnknown}}},
      {"undone replacement brings the earlier back",
       ids({"a", "b"}),
       {prefer("e1", "a", "b"), prefer("e2", "b", "a")},
       retire({}, {"e2"}),
       {2, 1, 0, 0, 0, 0, 0, 0, 0},
       {"e1"},
       "[]",
       {{"a", "b", kGreaterDirect}}},
      {"retired skip counts nowhere",
       ids({"a", "b"}),
       {prefer("e1", "a", "b"), skip("e2", "a", "b")},
       retire({"e2"}),
       {2, 0, 1, 0, 1, 0, 0, 0, 0},
       {},
       "[]",
       {{"a", "b", kUnknown}}},
      {"slices in another order are one party",
       ids({"a", "b"}),
       {prefer("e1", "a", "b", J({"TEXT", "IMAGE"}, 1)),
        prefer("e2", "b", "a", J({"IMAGE", "TEXT", "TEXT"}, 2))},
       {},
       {2, 1, 1, 0, 0, 0, 0, 0, 0},
       {"e2"},
       "[]",
       {{"a", "b", kLessDirect}}},
      {"owner and judge disagree",
       ids({"b", "a"}),
       {prefer("e1", "a", "b"), prefer("e2", "b", "a", J())},
       {},
       {2, 2, 0, 0, 0, 1, 0, 1, 0},
       {"e1", "e2"},
       R"([{"kind":"CYCLE","members":["a","b"],"edges":[)"
       R"({"event_id":"e1","source":"USER","context":null,"assertion":"preference","higher":"a","lower":"b"},)"
       R"({"event_id":"e2","source":"USER","context":null,"assertion":"preference","higher":"b","lower":"a"}],)"
       R"("within_one_party":false}])",
       {{"a", "b", kConflicted}, {"b", "a", kConflicted}, {"a", "a", kEqualDirect}}},
      {"a circle of three",
       ids({"a", "b", "c"}),
       {prefer("e1", "a", "b"), prefer("e2", "b", "c"), prefer("e3", "c", "a")},
       {},
       {3, 3, 0, 0, 0, 3, 0, 1, 0},
       {"e1", "e3", "e2"},
       list_json({conflict_json(
           "CYCLE", R"(["a","b","c"])",
           {pref_json("e1", "a", "b"), pref_json("e3", "c", "a"), pref_json("e2", "b", "c")},
           true)}),
       {{"a", "c", kConflicted}, {"b", "b", kEqualDirect}}},
      {"a chain infers its ends",
       ids({"c", "b", "a"}),
       {prefer("e1", "a", "b"), prefer("e2", "b", "c")},
       {},
       {3, 2, 0, 1, 0, 0, 0, 0, 0},
       {"e1", "e2"},
       "[]",
       {{"a", "c", kGreaterInferred}, {"c", "a", Relation::less(RelationKind::INFERRED)}}},
      {"a tie group ordered inside",
       ids({"a", "b", "c"}),
       {tie("e1", "b", "a"), tie("e2", "b", "c"), prefer("e3", "c", "a")},
       {},
       {3, 3, 0, 0, 0, 1, 0, 1, 0},
       {"e1", "e3", "e2"},
       list_json({conflict_json(
           "TIE_CONTRADICTION", R"(["a","b","c"])",
           {tie_json("e1", "a", "b"), pref_json("e3", "c", "a"), tie_json("e2", "b", "c")}, true)}),
       {{"a", "b", kEqualDirect}, {"b", "c", kEqualDirect}, {"a", "c", kConflicted}}},
      {"two ties infer a third",
       ids({"a", "b", "c"}),
       {tie("e1", "a", "b"), tie("e2", "b", "c")},
       {},
       {3, 2, 0, 1, 0, 0, 0, 0, 0},
       {"e1", "e2"},
       "[]",
       {{"a", "c", kEqualInferred}, {"c", "b", kEqualDirect}}},
      {"a tied group between others",
       ids({"a", "b", "c", "d"}),
       {tie("e1", "b", "c"), prefer("e2", "a", "b"), prefer("e3", "c", "d")},
       {},
       {4, 3, 0, 3, 0, 0, 0, 0, 0},
       {"e2", "e1", "e3"},
       "[]",
       {{"a", "c", kGreaterInferred}, {"b", "d", kGreaterInferred}, {"a", "d", kGreaterInferred}}},
      {"relations in pair then party order",
       ids({"a", "b", "c"}),
       {prefer("e1", "b", "c"), prefer("e2", "a", "b", J({"B"})), prefer("e3", "a", "b", J({"A"})),
        prefer("e4", "a", "b"), skip("e5", "a", "c", J({"B"}))},
       {},
       {3, 4, 0, 1, 0, 0, 1, 0, 0},
       {"e4", "e3", "e2", "e1"},
       "[]",
       {{"a", "c", kGreaterInferred}}},
      {"conflicts by size, then members",
       ids({"a", "b", "c", "d", "e", "f", "g"}),
       {prefer("e1", "c", "d"), prefer("e2", "d", "e"), prefer("e3", "e", "c"),
        prefer("e4", "f", "g"), prefer("e5", "g", "f", J()), tie("e6", "a", "b"),
        prefer("e7", "b", "a", J())},
       {},
       {7, 7, 0, 0, 16, 5, 0, 3, 0},
       {"e6", "e7", "e1", "e3", "e2", "e4", "e5"},
       list_json({conflict_json("TIE_CONTRADICTION", R"(["a","b"])",
                                {tie_json("e6", "a", "b"), pref_json("e7", "b", "a")}, false),
                  conflict_json("CYCLE", R"(["f","g"])",
                                {pref_json("e4", "f", "g"), pref_json("e5", "g", "f")}, false),
                  conflict_json("CYCLE", R"(["c","d","e"])",
                                {pref_json("e1", "c", "d"), pref_json("e3", "e", "c"),
                                 pref_json("e2", "d", "e")},
                                true)}),
       {{"a", "b", kConflicted}, {"c", "f", kUnknown}}},
  };
}

TEST(GraphBuild, FixtureTable) {
  for (const GraphCase& c : graph_cases()) {
    // Names the row in every failure message below, since all rows share these assertions.
    SCOPED_TRACE(c.name);
    auto g = PreferenceGraph::build_inner(c.candidates, c.events, c.filter);
    // An assertion, not an expectation, because the lines below dereference the graph. A refused
    // build therefore ends the table here and later rows do not run.
    ASSERT_TRUE(g) << g.error().message();
    EXPECT_EQ(g->stats(), c.stats);
    std::vector<std::string> events;
    // The event id is asked of the relation collection, with the relation as the key, and the ids
    // are gathered in iteration order so that the order is checked too.
    for (const StandingRelation& r : g->relations())
      events.emplace_back(g->relations().event_id(r));
    EXPECT_EQ(events, c.relation_events);
    EXPECT_EQ(conflicts_json(g->conflicts()), c.conflicts);
    // Only the counts are compared: there has to be one entry of parties for each conflict.
    EXPECT_EQ(g->conflict_parties().size(), g->conflicts().size());
    for (const auto& [a, b, expected] : c.pairs) {
      const Index i = *g->index_of(CandidateId(a));
      const Index j = *g->index_of(CandidateId(b));
      // The argument order matters, as the relation is read from i towards j. A candidate against
      // itself is a direct equality, even inside a cycle.
      EXPECT_EQ(g->relation_by_index(i, j), expected) << a << " " << b;
    }
    // Indices follow the sorted ids and not the order the candidates were passed in; several rows
    // pass them unsorted to show it.
    EXPECT_TRUE(std::is_sorted(g->candidates().begin(), g->candidates().end()));
  }
}

// Seven events over three pairs. The owner's e5 replaces e4 and the judge's e7 replaces e6, so e1,
// e2, e3 and e7 stand as relations and e5 as a skip.
TEST(GraphBuild, KeepsPairSetsCountsAndSupersededKeys) {
  const auto J = judge("J", {"TEXT"});
  const std::vector<PreferenceEvent> events = {prefer("e1", "a", "b"),   prefer("e2", "a", "b", J),
                                               tie("e3", "c", "b"),      skip("e4", "a", "c"),
                                               skip("e5", "a", "c"),     prefer("e6", "a", "c", J),
                                               prefer("e7", "a", "c", J)};
  auto g = PreferenceGraph::build_inner(ids({"c", "a", "b"}), events, {});
  ASSERT_TRUE(g);
  EXPECT_EQ(g->candidates(), ids({"a", "b", "c"}));
  // Counted per candidate over standing relations: a is in e1, e2 and e7, b in e1, e2 and e3, c in
  // e3 and e7. The sum, 8, is twice the four relations. Skips and superseded events add nothing.
  EXPECT_EQ(g->direct_comparisons(), (std::vector<std::size_t>{3, 3, 2}));
  // A set of pairs, not of judgements: e1 and e2 both prefer a over b and give one entry.
  EXPECT_EQ(std::vector<IndexPair>(g->preference_pairs().begin(), g->preference_pairs().end()),
            (std::vector<IndexPair>{{0, 1}, {0, 2}}));
  // The tie was recorded as c, b and is found under (1, 2), smaller index first.
  EXPECT_TRUE(g->tie_pairs().contains(1, 2));
  EXPECT_FALSE(g->tie_pairs().contains(0, 1));
  // The pair is held as skipped by the owner although the judge prefers a over c, so one pair can
  // be in both sets.
  EXPECT_TRUE(g->skipped_pairs().contains(0, 2));
  EXPECT_EQ(g->skipped_pairs().size(), 1u);
  // The key joins pair and party, so (a, c) appears twice: once for the owner's replaced skip and
  // once for the judge's replaced preference.
  EXPECT_EQ(
      g->superseded_keys(),
      (std::set<PartyPairKey>{{{0, 2}, Party::owner()}, {{0, 2}, Party::judge_of("J", {"TEXT"})}}));
  EXPECT_EQ(g->superseded_events(), 2u);
  // a over b, a over c and the tie b-c: one group below a, nothing contradicted.
  EXPECT_EQ(g->relation_by_index(0, 2), kGreaterDirect);
  EXPECT_EQ(g->relation_by_index(1, 2), kEqualDirect);
  EXPECT_TRUE(g->conflicts().empty());
}

TEST(GraphBuild, SameGraphWhateverTheCandidateOrder) {
  // The events close a loop through a tie: a over b, b over c, c tied with d, d over a. All four
  // candidates end up in one conflict, which gives the comparison below something harder than a
  // plain chain.
  const std::vector<PreferenceEvent> events = {prefer("e1", "a", "b"), tie("e2", "c", "d"),
                                               prefer("e3", "d", "a", judge("J")),
                                               prefer("e4", "b", "c")};
  auto first = PreferenceGraph::build_inner(ids({"a", "b", "c", "d"}), events, {});
  auto second = PreferenceGraph::build_inner(ids({"d", "b", "a", "c"}), events, {});
  ASSERT_TRUE(first && second);
  EXPECT_TRUE(*first == *second);
  // Guards against both graphs being equal merely because neither found the conflict.
  EXPECT_EQ(first->conflicts().size(), 1u);
}

// Reachability holds rows only for the components that take part in some relation: of
// 20,000 candidates, a chain of three, a tie and a cycle make five such components, and
// every other candidate (skipped or withdrawn ones too) is answered without a row, as one
// that stands apart from all. Growing by an answer to one of them gives it rows.
TEST(GraphBuild, HoldsRowsOnlyForTheComponentsInSomeRelation) {
  constexpr std::size_t n = 20'000;
  std::vector<CandidateId> candidates;
  // Five digits with leading zeros make text order equal number order, so the list is already
  // sorted and c09000 has index 9000.
  for (std::size_t k = 0; k < n; ++k) candidates.emplace_back(fmt::format("c{:05}", k));
  const std::vector<PreferenceEvent> events = {
      prefer("e1", "c09000", "c00500"), prefer("e2", "c00500", "c19999"),
      tie("e3", "c00001", "c15000"),    prefer("e4", "c07000", "c07001"),
      prefer("e5", "c07001", "c07002"), prefer("e6", "c07002", "c07000"),
      skip("e7", "c00002", "c00003"),   prefer("e8", "c00004", "c00005")};
  Retired withdrawn;
  // Retires the only event that relates c00004 to c00005, so both must stand apart like unnamed
  // candidates.
  withdrawn.retired.insert(EventId("e8"));
  auto grown = GrowingGraph::build(candidates, events, withdrawn);
  ASSERT_TRUE(grown);
  // Checks that the matrices are sized by the related components, not by all of them. The
  // component count still covers every candidate.
  const auto holds_rows_for = [](const PreferenceGraph& g, std::size_t related) {
    const Reachability& r = g.reachability();
    EXPECT_EQ(r.components, g.component_count());
    EXPECT_EQ(r.related, related);
    EXPECT_EQ(r.reach.size(), related);
    for (const BitMatrix* m : {&r.at_least, &r.at_most, &r.incomparable}) {
      EXPECT_EQ(m->size(), related);
      // Rows are packed in 64-bit words and rounded up: 5 related components need 5 rows of one
      // word, and 65 would need 65 rows of two.
      EXPECT_EQ(m->words().size(), related * ((related + 63) / 64));
    }
  };
  const PreferenceGraph& g = grown->graph();
  // The tie turns two candidates into one component and the cycle turns three into one, so 1 + 2
  // components disappear. The chain merges nothing.
  EXPECT_EQ(g.component_count(), n - 3);
  // Five are the three chain members, the tie group and the cycle.
  holds_rows_for(g, 5);
  // Dereferences the lookup unchecked, so it may only be given ids from the candidate list.
  const auto at = [&](const char* id) { return *g.index_of(CandidateId(id)); };
  EXPECT_EQ(g.relation_by_index(at("c09000"), at("c19999")),
            Relation::greater(RelationKind::INFERRED));
  EXPECT_EQ(g.relation_by_index(at("c15000"), at("c00001")), kEqualDirect);
  EXPECT_EQ(g.relation_by_index(at("c07000"), at("c07002")), Relation::conflicted());
  // Two candidates no event names, one from the skip and one from the retired preference.
  for (const char* alone : {"c00000", "c00002", "c00004", "c12345"}) {
    // The counts and the reachability rows are indexed by component, so the candidate index has to
    // be translated first.
    const Index c = g.component()[at(alone)];
    EXPECT_FALSE(g.reachability().holds(c)) << alone;
    EXPECT_EQ(g.above_count()[c] + g.below_count()[c], 0u) << alone;
    EXPECT_EQ(g.relation_by_index(at(alone), at("c00500")), Relation::unknown()) << alone;
    EXPECT_TRUE(g.reachability().unordered(c, g.component()[at("c00500")])) << alone;
  }
  // Pairs across components (a tie group of two, a cycle of three) less the three ordered.
  EXPECT_EQ(g.stats().unresolved_pairs, (std::uint64_t{n} * n - n - 8) / 2 - 3);

  // Until now c00004 had no row. Placing it above the chain makes it the sixth related component,
  // while c00005 stays without one.
  ASSERT_TRUE(grown->add(prefer("e9", "c00004", "c09000"), withdrawn));
  holds_rows_for(grown->graph(), 6);
  // Follows through two intermediate steps: c00004 over c09000, c09000 over c00500, c00500 over
  // c19999. The new row must take in what the old ones already reached.
  EXPECT_EQ(grown->graph().relation_by_index(at("c00004"), at("c19999")),
            Relation::greater(RelationKind::INFERRED));
}

TEST(GraphBuild, RefusalsNameTheDecidingInput) {
  // Breaks two rules at once, being a self comparison marked INFERRED, to show which one is
  // reported.
  PreferenceEvent inferred_self = prefer("e-inf", "a", "a");
  inferred_self.source = Source::INFERRED;
  PreferenceEvent outside = prefer("e-out", "a", "b");
  // c is a candidate in the case that uses this event, so both lookups succeed and only the
  // outcome, which is neither a nor b, can be refused.
  outside.outcome = Outcome::preferred(CandidateId("c"));
  struct Case {
    const char* name;
    std::vector<CandidateId> candidates;
    std::vector<PreferenceEvent> events;
    Retired filter;
    std::string message;  // empty: the build succeeds
  };
  // Repeated candidates are reported before events are looked at, and the smallest repeated id is
  // named: b comes first in the list, yet a is reported. After that the earliest invalid event
  // decides, so bad1 hides bad2. Undone and retired events are passed over without being
  // validated.
  const Case cases[] = {
      {"repeats, smallest named before events",
       ids({"b", "a", "b", "a"}),
       {prefer("e1", "x", "y")},
       {},
       "candidate a appears more than once"},
      {"no candidates", {}, {tie("e1", "p", "q")}, {}, "candidate p is not part of this decision"},
      {"inferred before self",
       ids({"a"}),
       {inferred_self},
       {},
       "event e-inf claims INFERRED provenance; inferred relations are derived, not recorded"},
      {"self comparison",
       ids({"a"}),
       {tie("e2", "a", "a")},
       {},
       "event e2 compares a candidate with itself"},
      {"both unknown: left",
       ids({"a"}),
       {tie("e3", "x", "y")},
       {},
       "candidate x is not part of this decision"},
      {"right unknown",
       ids({"a"}),
       {tie("e4", "a", "y")},
       {},
       "candidate y is not part of this decision"},
      {"preferred outside the pair",
       ids({"a", "b", "c"}),
       {outside},
       {},
       "event e-out prefers a candidate outside the compared pair"},
      {"first invalid event decides",
       ids({"a", "b"}),
       {prefer("ok", "a", "b"), tie("bad1", "b", "b"), tie("bad2", "z", "a")},
       {},
       "event bad1 compares a candidate with itself"},
      {"invalid but undone",
       ids({"a", "b"}),
       {tie("bad", "a", "z"), prefer("ok", "a", "b")},
       retire({}, {"bad"}),
       ""},
      {"invalid but retired",
       ids({"a", "b"}),
       {tie("bad", "a", "z"), prefer("ok", "a", "b")},
       retire({"bad"}),
       ""},
      {"repeats refused even with a filter",
       ids({"a", "a"}),
       {},
       retire({"x"}, {"y"}),
       "candidate a appears more than once"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    auto g = PreferenceGraph::build_inner(c.candidates, c.events, c.filter);
    if (c.message.empty()) {
      ASSERT_TRUE(g) << g.error().message();
      // Only the valid event "ok" stands in the cases that succeed.
      EXPECT_EQ(g->stats().direct_relations, 1u);
      // The retired event names an unknown candidate, so it is not counted as a retired relation,
      // unlike a valid retired preference.
      EXPECT_EQ(g->stats().retired_relations, 0u);
    } else {
      ASSERT_FALSE(g);
      EXPECT_EQ(g.error().message(), c.message);
    }
  }
}

TEST(GraphBuild, CheckedGivesIndicesInEventOrder) {
  const CandidateIndex index = {{CandidateId("a"), 0}, {CandidateId("b"), 1}};
  // The pair keeps the event's left and right: b has index 1 and a has 0, giving {1, 0} and not
  // the sorted pair.
  EXPECT_EQ(checked(prefer("e", "b", "a"), index).value(), (IndexPair{1, 0}));
  EXPECT_EQ(checked(skip("e", "a", "b"), index).value(), (IndexPair{0, 1}));
  // An imported source, a blind flag and a context are no grounds for refusal; INFERRED is the
  // source that is refused.
  PreferenceEvent imported = tie("e", "a", "b");
  imported.source = Source::IMPORTED;
  imported.blind = true;
  imported.context = ContextId("ctx");
  EXPECT_TRUE(checked(imported, index));
}

TEST(GraphBuild, RelationsKeepContextAndSource) {
  // The tie is given as b, a, while the expected JSON has a first.
  PreferenceEvent e = tie("e1", "b", "a", judge("J", {"IMAGE"}));
  e.context = ContextId("ctx-1");
  e.source = Source::AI_ACCEPTED;
  PreferenceEvent f = prefer("e2", "a", "b");
  f.source = Source::JUDGED_IN_PLACE;
  // The events go in as e1, e2 but come out as e2, e1: both concern the same pair, and the owner's
  // relation sorts before the judge's. Two parties take part, hence within_one_party is false.
  auto g = PreferenceGraph::build_inner(ids({"a", "b"}), std::vector{e, f}, {});
  ASSERT_TRUE(g);
  EXPECT_EQ(
      conflicts_json(g->conflicts()),
      R"([{"kind":"TIE_CONTRADICTION","members":["a","b"],"edges":[)"
      R"({"event_id":"e2","source":"JUDGED_IN_PLACE","context":null,"assertion":"preference","higher":"a","lower":"b"},)"
      R"({"event_id":"e1","source":"AI_ACCEPTED","context":"ctx-1","assertion":"tie","a":"a","b":"b"}],)"
      R"("within_one_party":false}])");
}

}  // namespace
}  // namespace parimonde::kernel
