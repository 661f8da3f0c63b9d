// Relation queries by id, witness chains, standings and their JSON forms.
#include <algorithm>
#include <optional>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "kernel/graph.hpp"
#include "kernel/relations.hpp"
#include "kernel/tests/judgements.hpp"

namespace parimonde::kernel {
namespace {

using testing::graph_of;
using testing::Judgement;

// The ids are in alphabetical order, so the cases that depend on candidate index can read a as 0,
// b as 1, c as 2 and d as 3.
const std::vector<std::string> kABCD = {"a", "b", "c", "d"};

// The kind is appended only when the relation has one, which is why CONFLICTED and UNKNOWN stand
// alone in the expected strings while the other codes are followed by DIRECT or INFERRED.
std::string describe(const Relation& r) {
  std::string out(token(r.code));
  if (r.has_kind()) out += fmt::format(" {}", token(r.kind));
  return out;
}

// "a>b@ev-00 b=c@ev-01", "" for an empty chain, "none" for no chain.
std::string describe(const std::optional<WitnessChain>& chain) {
  // No chain and a chain without steps are different answers, so they get different texts and a
  // case cannot pass by confusing them.
  if (!chain) return "none";
  std::string out;
  for (const WitnessStep& s : *chain) {
    if (!out.empty()) out += ' ';
    // The left side of '>' is the preferred candidate, whatever way the judgement was written:
    // "a<b" is expected back as "b>a@ev-00".
    out += fmt::format("{}{}{}@{}", s.from, s.equivalent ? '=' : '>', s.to, s.event);
  }
  return out;
}

// One question put to a small graph: `relation` is what a is to b, and `chain` is the evidence
// expected for it. Swapping a and b turns GREATER into LESS but leaves a preference chain as it
// was, since such chains run from winner to loser.
struct PairCase {
  std::string name;
  std::vector<Judgement> judgements;
  std::string a, b;
  std::string relation;
  std::string chain;
};

TEST(Relations, RelationAndWitnessChainOfPairs) {
  // An event without an id of its own is named after its position, so the second judgement is
  // ev-01. The second field of a judgement is the judging party, blank for the owner. When two
  // parties agree on a pair, the witness is the event with the smaller id: "ev-judge" sorts before
  // "ev-owner", and "ev-1" before "ev-2", whoever made it.
  const std::vector<PairCase> cases = {
      {"same id", {{"a>b"}}, "a", "a", "EQUIVALENT DIRECT", "none"},
      {"same id unjudged", {}, "c", "c", "EQUIVALENT DIRECT", "none"},
      {"direct preference", {{"a>b"}}, "a", "b", "GREATER DIRECT", "a>b@ev-00"},
      {"direct preference seen from the loser", {{"a>b"}}, "b", "a", "LESS DIRECT", "a>b@ev-00"},
      {"winner on the right", {{"a<b"}}, "a", "b", "LESS DIRECT", "b>a@ev-00"},
      {"inferred", {{"a>b"}, {"b>c"}}, "a", "c", "GREATER INFERRED", "a>b@ev-00 b>c@ev-01"},
      {"inferred from the loser",
       {{"a>b"}, {"b>c"}},
       "c",
       "a",
       "LESS INFERRED",
       "a>b@ev-00 b>c@ev-01"},
      {"ties chained", {{"a=b"}, {"b=c"}}, "a", "c", "EQUIVALENT INFERRED", "a=b@ev-00 b=c@ev-01"},
      {"ties chained backwards",
       {{"a=b"}, {"b=c"}},
       "c",
       "a",
       "EQUIVALENT INFERRED",
       "c=b@ev-01 b=a@ev-00"},
      {"direct tie", {{"a=b"}}, "b", "a", "EQUIVALENT DIRECT", "b=a@ev-00"},
      {"tie walked from its higher index",
       {{"a=b"}, {"a>c"}},
       "b",
       "c",
       "GREATER INFERRED",
       "b=a@ev-00 a>c@ev-01"},
      {"the shortest chain, not the first found",
       {{"a>b"}, {"b>c"}, {"c>d"}, {"a>d"}},
       "a",
       "d",
       "GREATER DIRECT",
       "a>d@ev-03"},
      {"equal chains: the lower neighbour index first",
       {{"a>c"}, {"c>d"}, {"a>b"}, {"b>d"}},
       "a",
       "d",
       "GREATER INFERRED",
       "a>b@ev-02 b>d@ev-03"},
      {"owner and judge agree, judge's id smaller",
       {{"a>b", "", "ev-owner"}, {"a>b", "ana", "ev-judge"}},
       "a",
       "b",
       "GREATER DIRECT",
       "a>b@ev-judge"},
      {"owner and judge agree, owner's id smaller",
       {{"a>b", "", "ev-1"}, {"a>b", "ana", "ev-2"}},
       "b",
       "a",
       "LESS DIRECT",
       "a>b@ev-1"},
      {"opposite parties", {{"a>b"}, {"b>a", "ana"}}, "a", "b", "CONFLICTED", "none"},
      {"opposite parties seen backwards",
       {{"a>b"}, {"b>a", "ana"}},
       "b",
       "a",
       "CONFLICTED",
       "none"},
      {"cycle", {{"a>b"}, {"b>c"}, {"c>a"}}, "a", "c", "CONFLICTED", "none"},
      {"contradicted tie group: tied pair",
       {{"a=b"}, {"b=c"}, {"a>c"}},
       "a",
       "b",
       "EQUIVALENT DIRECT",
       "a=b@ev-00"},
      {"contradicted tie group: other tied pair",
       {{"a=b"}, {"b=c"}, {"a>c"}},
       "b",
       "c",
       "EQUIVALENT DIRECT",
       "b=c@ev-01"},
      {"contradicted tie group: ordered pair",
       {{"a=b"}, {"b=c"}, {"a>c"}},
       "a",
       "c",
       "CONFLICTED",
       "none"},
      {"owner ties, judge orders", {{"a=b"}, {"a>b", "ana"}}, "a", "b", "CONFLICTED", "none"},
      {"unrelated", {{"a>b"}, {"c>d"}}, "a", "d", "UNKNOWN", "none"},
      {"only skipped", {{"a?b"}}, "a", "b", "UNKNOWN", "none"},
      {"a chain across parties",
       {{"a>b", "ana"}, {"b>c"}},
       "a",
       "c",
       "GREATER INFERRED",
       "a>b@ev-00 b>c@ev-01"},
  };
  for (const PairCase& c : cases) {
    SCOPED_TRACE(c.name);
    const PreferenceGraph g = graph_of(kABCD, c.judgements);
    const CandidateId a(c.a), b(c.b);
    auto r = g.relation(a, b);
    // An assertion rather than an expectation, because the next line dereferences the result. A
    // failure here leaves the whole test, so later cases do not run.
    ASSERT_TRUE(r.has_value());
    EXPECT_EQ(describe(*r), c.relation);
    auto chain = g.explain(a, b);
    // This checks only that the query was accepted. The value inside is itself optional, and its
    // absence is the "none" that some cases expect.
    ASSERT_TRUE(chain.has_value());
    EXPECT_EQ(describe(*chain), c.chain);
  }
}

TEST(Relations, EveryGreaterLessOrEquivalentPairHasAChainThatFollowsTheRelations) {
  // A mixed graph: ties, preferences across parties, a cycle and a contradicted group.
  const std::vector<std::string> names = {"a", "b", "c", "d", "e", "f", "g", "h"};
  // b>c, c=h and h>b close a loop that runs through a tie and two parties, and a=b ties a into it.
  // The owner and ana oppose each other on f and g. Below the loop, c>d and d=e lead out of it, so
  // chains have to cross both preferences and ties.
  const PreferenceGraph g = graph_of(names, {{"a=b"},
                                             {"b>c"},
                                             {"c>d", "ana"},
                                             {"d=e"},
                                             {"a>f"},
                                             {"f>g"},
                                             {"g>f", "ana"},
                                             {"c=h"},
                                             {"h>b", "bo"}});
  for (const std::string& x : names) {
    for (const std::string& y : names) {
      SCOPED_TRACE(x + " " + y);
      // The results are dereferenced unchecked because both ids come from `names`, and the graph
      // was built from that same list.
      const auto r = *g.relation(CandidateId(x), CandidateId(y));
      const auto chain = *g.explain(CandidateId(x), CandidateId(y));
      const bool ordered = r.code == Relation::GREATER || r.code == Relation::LESS;
      // A candidate is EQUIVALENT to itself but has no chain, so x == y has to be tested apart
      // from the relation code.
      if (x == y || !(ordered || r.code == Relation::EQUIVALENT)) {
        EXPECT_FALSE(chain.has_value());
        continue;
      }
      ASSERT_TRUE(chain.has_value());
      ASSERT_FALSE(chain->empty());
      // For LESS the walk starts at y, the winner, and ends at x. A tie has no winner, so its
      // chain starts at x, the first argument.
      const std::string& start = r.code == Relation::LESS ? y : x;
      const std::string& end = r.code == Relation::LESS ? x : y;
      EXPECT_EQ(chain->front().from.text(), start);
      EXPECT_EQ(chain->back().to.text(), end);
      // Neighbouring steps must share a candidate, as in a>b followed by b>c. Writing the bound as
      // k + 1 keeps the unsigned size from being decremented.
      for (std::size_t k = 0; k + 1 < chain->size(); ++k)
        EXPECT_EQ((*chain)[k].to, (*chain)[k + 1].from);
      // Every step is a standing relation, a preference read from winner to loser.
      for (const WitnessStep& s : *chain) {
        // A step must match a standing relation by event, by being a tie or not, and by its two
        // ends. Only a tie may match with its ends swapped: the event for a=b also supports a step
        // from b to a, while a preference walked from loser to winner would be an error.
        const auto found = std::find_if(
            g.relations().begin(), g.relations().end(), [&](const StandingRelation& x) {
              const DirectRelation d = g.direct(x);
              if (d.event_id != s.event || d.is_tie() != s.equivalent) return false;
              return (d.first == s.from && d.second == s.to) ||
                     (d.is_tie() && d.first == s.to && d.second == s.from);
            });
        EXPECT_NE(found, g.relations().end()) << fmt::format("{} {} {}", s.from, s.to, s.event);
      }
      // A direct relation is its own one-step chain; an inferred one needs more.
      EXPECT_EQ(chain->size() == 1, r.kind == RelationKind::DIRECT);
    }
  }
}

// The refused id is the first unknown argument, not the smaller one: asking about y and then x
// names y. An empty graph refuses even a question about one id twice, so the shortcut for equal
// ids must not come before the lookup.
TEST(Relations, UnknownIdsAreRefusedWithTheFirstInArgumentOrder) {
  struct Case {
    std::vector<std::string> candidates;
    std::string a, b, refused;
  };
  const std::vector<Case> cases = {
      {{"a", "b"}, "x", "a", "x"},
      {{"a", "b"}, "a", "y", "y"},
      {{"a", "b"}, "y", "x", "y"},
      {{}, "a", "a", "a"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.a + " " + c.b);
    const PreferenceGraph g = graph_of(c.candidates, {});
    // The whole error is compared, so both queries must report the same fault with the same id,
    // not merely fail.
    const auto expected = KernelError::unknown_candidate(CandidateId(c.refused));
    const auto r = g.relation(CandidateId(c.a), CandidateId(c.b));
    ASSERT_FALSE(r.has_value());
    EXPECT_EQ(r.error(), expected);
    const auto chain = g.explain(CandidateId(c.a), CandidateId(c.b));
    ASSERT_FALSE(chain.has_value());
    EXPECT_EQ(chain.error(), expected);
  }
}

// The events are made first and handed to the graph directly, so that a context can be set on one
// of them before the build.
TEST(Relations, WitnessStepsCarryTheEventsContext) {
  std::vector<PreferenceEvent> events = {testing::event_of({"a>b"}, 0),
                                         testing::event_of({"b=c"}, 1)};
  // Only the first event gets a context. The second step must then report none, which shows that a
  // context does not spread along the chain.
  events[0].context = ContextId("ctx-1");
  auto g = PreferenceGraph::build_inner(testing::ids_of({"a", "b", "c"}), events, Retired{});
  ASSERT_TRUE(g.has_value());
  const auto chain = *g->explain(CandidateId("a"), CandidateId("c"));
  // The star above opened the query's result; this checks the optional chain inside it before its
  // steps are read.
  ASSERT_TRUE(chain.has_value());
  ASSERT_EQ(chain->size(), 2u);
  EXPECT_EQ((*chain)[0].context, ContextId("ctx-1"));
  EXPECT_EQ((*chain)[1].context, std::nullopt);
}

// Each candidate's text ends with a space, the last one included, so the expected strings do too.
// A graph without candidates gives an empty string.
std::string standings_of(const PreferenceGraph& g) {
  std::string out;
  const std::vector<CandidateStanding> standings = g.standings();
  // Standings carry no id of their own here; the position ties each one to the candidate at the
  // same index.
  for (Index i = 0; i < standings.size(); ++i) {
    const CandidateStanding& s = standings[i];
    out += fmt::format("{}:{}/{}{} ", g.candidates()[i], s.direct_comparisons, s.unresolved,
                       s.in_conflict ? "!" : "");
  }
  return out;
}

TEST(Relations, Standings) {
  struct Case {
    std::string name;
    std::vector<std::string> candidates;
    std::vector<Judgement> judgements;
    std::string standings;  // candidate:direct/unresolved, "!" when in a conflict
  };
  // In the cycle, a is compared with b and c and has nothing with d, giving 2/1 and a conflict
  // mark, while d has 0/3. The owner and ana on one pair count as two comparisons, but a skipped
  // pair counts as none and stays unresolved. A later judgement by the same party replaces the
  // earlier one, so a<b then a>b counts once. An inferred or conflicted pair is not unresolved.
  const std::vector<Case> cases = {
      {"no candidates", {}, {}, ""},
      {"cycle beside an unjudged candidate",
       kABCD,
       {{"a>b"}, {"b>c"}, {"c>a"}},
       "a:2/1! b:2/1! c:2/1! d:0/3 "},
      {"every party's relation counts",
       {"a", "b", "c"},
       {{"a>b"}, {"a>b", "ana"}, {"b?c"}},
       "a:2/1 b:2/1 c:0/2 "},
      {"superseded and inferred",
       {"a", "b", "c"},
       {{"a<b"}, {"a>b"}, {"b>c"}},
       "a:1/0 b:2/0 c:1/0 "},
      {"tie contradiction marks only its group",
       kABCD,
       {{"a=b"}, {"b=c"}, {"a>c"}, {"c>d"}},
       "a:2/0! b:2/0! c:3/0! d:1/0 "},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    EXPECT_EQ(standings_of(graph_of(c.candidates, c.judgements)), c.standings);
  }
}

// The writer call adds only the members, so the enclosing object has to be opened and closed
// around it. Both ids must be in the graph, as the results are dereferenced unchecked.
std::string pair_standing_json(const PreferenceGraph& g, const char* a, const char* b) {
  support::json::Writer w;
  w.begin_object();
  write_relation_members(w, *g.relation(CandidateId(a), CandidateId(b)),
                         *g.explain(CandidateId(a), CandidateId(b)));
  w.end_object();
  return w.take();
}

TEST(Relations, JsonForms) {
  std::vector<PreferenceEvent> events = {testing::event_of({"a>b"}, 0),
                                         testing::event_of({"b=c"}, 1)};
  // The quotes inside the context check escaping: the expected JSON has a backslash before each of
  // them.
  events[1].context = ContextId("ctx-\"1\"");
  auto built = PreferenceGraph::build_inner(testing::ids_of(kABCD), events, Retired{});
  ASSERT_TRUE(built.has_value());
  const PreferenceGraph& g = *built;

  // Asked from c, the relation is LESS, yet the witness starts at a, the winner. An absent context
  // is written as null, not left out.
  EXPECT_EQ(pair_standing_json(g, "c", "a"),
            R"({"relation":"LESS","kind":"INFERRED","witness":[)"
            R"({"from":"a","to":"b","event":"ev-00","context":null,"equivalent":false},)"
            R"({"from":"b","to":"c","event":"ev-01","context":"ctx-\"1\"","equivalent":true}]})");
  EXPECT_EQ(pair_standing_json(g, "a", "a"),
            R"({"relation":"EQUIVALENT","kind":"DIRECT","witness":null})");
  // d has no judgements, so the pair is UNKNOWN. The kind member disappears altogether, while
  // witness stays as null.
  EXPECT_EQ(pair_standing_json(g, "a", "d"), R"({"relation":"UNKNOWN","witness":null})");

  const PreferenceGraph cyclic = graph_of({"a", "b"}, {{"a>b"}, {"b>a", "ana"}});
  EXPECT_EQ(pair_standing_json(cyclic, "a", "b"), R"({"relation":"CONFLICTED","witness":null})");

  support::json::Writer w;
  std::vector<Standing> standings;
  for (Index i = 0; i < cyclic.size(); ++i) {
    // The standing is copied, so it does not depend on how long the vector returned by this call
    // lives.
    const CandidateStanding s = cyclic.standings()[i];
    standings.push_back({cyclic.candidates()[i], s.direct_comparisons, s.unresolved, s.in_conflict});
  }
  write_standings(w, standings);
  // With two candidates and two opposing parties, each side counts both relations: two
  // comparisons, and nothing unresolved although the pair is in conflict.
  EXPECT_EQ(w.text(),
            R"([{"candidate":"a","direct_comparisons":2,"unresolved":0,"in_conflict":true},)"
            R"({"candidate":"b","direct_comparisons":2,"unresolved":0,"in_conflict":true}])");

  support::json::Writer empty;
  // A chain without steps is an empty array, distinct from the null written when there is no
  // chain.
  write_witness(empty, WitnessChain{});
  EXPECT_EQ(empty.text(), "[]");
}

}  // namespace
}  // namespace parimonde::kernel
