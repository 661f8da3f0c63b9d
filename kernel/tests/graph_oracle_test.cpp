// Random decisions against a brute-force reading of the same judgements: each party's
// latest standing judgement per pair, ties joined by a plain union, reachability between
// tie groups by Floyd-Warshall. Also: shuffling the candidates and interleaving the
// events differently (keeping each party's order on each pair) gives an identical graph,
// and so does building from borrowed views of the events.
#include <gtest/gtest.h>

#include <algorithm>
#include <deque>
#include <map>
#include <memory>
#include <random>
#include <set>
#include <string>
#include <tuple>
#include <vector>

#include "kernel/graph.hpp"
#include "kernel/tests/graph_fixture.hpp"

namespace parimonde::kernel {
namespace {

using namespace testing;

struct Decision {
  std::vector<CandidateId> candidates;
  std::vector<PreferenceEvent> events;
  Retired filter;
};

// Of up to seven candidates and fifteen events, or of `candidates` and `events` when given.
Decision random_decision(std::mt19937& rng, std::size_t candidates = 0, std::size_t events = 0) {
  auto below = [&](std::size_t n) {
    return std::uniform_int_distribution<std::size_t>(0, n - 1)(rng);
  };
  Decision d;
  const std::size_t n = candidates != 0 ? candidates : below(8);
  // Ids whose byte order differs from their creation order.
  const std::vector<std::string> names = {"cand-9", "cand-10", "Cand", "cand", "b", "a", "é"};
  for (std::size_t k = 0; k < n; ++k)
    d.candidates.emplace_back(k < names.size() ? names[k] : "more-" + std::to_string(k));
  std::shuffle(d.candidates.begin(), d.candidates.end(), rng);

  const std::size_t parties = 1 + below(4);
  auto attribution = [&](std::size_t party) -> std::optional<Attribution> {
    const auto version = static_cast<std::uint32_t>(below(3));
    switch (party) {
      case 0:
        return std::nullopt;
      case 1:
        return judge("J1", {"TEXT"}, version);
      case 2:  // the same judge under another slice is another party
        return judge("J1", {"IMAGE"}, version);
      default:  // one party under several spellings of its slice
        return below(2) ? judge("J2", {"IMAGE", "TEXT"}, version)
                        : judge("J2", {"TEXT", "IMAGE", "TEXT"}, version);
    }
  };
  const std::size_t count = events != 0 ? events : n < 2 ? below(2) : below(16);
  for (std::size_t k = 0; k < count; ++k) {
    const std::string id = "ev-" + std::to_string(k);
    if (n < 2 || below(10) == 0) {
      // Invalid events appear only where the filter passes over them.
      PreferenceEvent bad = testing::tie(id, "ghost", n ? d.candidates[0].text() : "phantom");
      d.events.push_back(bad);
      (below(2) ? d.filter.retired : d.filter.undone).insert(bad.id);
      d.filter.retired.insert(bad.id);
      continue;
    }
    const std::size_t i = below(n);
    std::size_t j = below(n - 1);
    if (j >= i) ++j;
    const std::string left = d.candidates[i].text();
    const std::string right = d.candidates[j].text();
    const auto by = attribution(below(parties));
    PreferenceEvent e;
    switch (below(4)) {
      case 0:
        e = prefer(id, left, right, by);
        break;
      case 1:
        e = prefer(id, left, right, by), e.outcome = Outcome::preferred(CandidateId(right));
        break;
      case 2:
        e = tie(id, left, right, by);
        break;
      default:
        e = skip(id, left, right, by);
        break;
    }
    if (below(3) == 0) e.context = ContextId("ctx-" + std::to_string(below(3)));
    d.events.push_back(e);
    const std::size_t fate = below(10);
    if (fate < 2) d.filter.retired.insert(e.id);
    if (fate == 2) {
      d.filter.retired.insert(e.id);
      d.filter.undone.insert(e.id);
    }
  }
  return d;
}

// Everything the brute force derives for one decision.
struct Reference {
  std::map<std::pair<std::string, std::string>, Relation> relations;  // by ids
  std::vector<DirectRelation> standing;  // by (lower index, higher index, party)
  GraphStats stats;
};

Reference brute_force(const Decision& d) {
  std::vector<std::string> ids;
  for (const CandidateId& c : d.candidates) ids.push_back(c.text());
  std::sort(ids.begin(), ids.end());
  const std::size_t n = ids.size();
  auto at = [&](const std::string& id) {
    return static_cast<std::size_t>(std::find(ids.begin(), ids.end(), id) - ids.begin());
  };
  auto party_key = [](const PreferenceEvent& e) {
    if (!e.attribution) return std::string("owner");
    std::set<std::string> slice(e.attribution->slice.begin(), e.attribution->slice.end());
    std::string key = "judge:" + e.attribution->judge;
    for (const std::string& s : slice) key += "|" + s;
    return key;
  };

  Reference ref;
  std::map<std::tuple<std::size_t, std::size_t, std::string>, const PreferenceEvent*> latest;
  std::map<std::tuple<std::size_t, std::size_t, Party>, const PreferenceEvent*> in_order;
  for (const PreferenceEvent& e : d.events) {
    if (d.filter.undone.contains(e.id)) continue;
    const std::size_t l = at(e.left.text()), r = at(e.right.text());
    if (l == n || r == n) continue;  // only retired events are invalid here
    auto key = std::make_tuple(std::min(l, r), std::max(l, r), party_key(e));
    if (latest.contains(key)) ++ref.stats.superseded_events;
    latest[key] = &e;
    in_order[std::make_tuple(std::min(l, r), std::max(l, r), Party::of(e))] = &e;
  }
  for (const auto& [key, e] : in_order) {
    if (d.filter.retired.contains(e->id) || e->outcome.is_skip()) continue;
    const std::string& lo = ids[std::get<0>(key)];
    const std::string& hi = ids[std::get<1>(key)];
    const bool tie = e->outcome.is_tie();
    const bool lo_wins = !tie && e->outcome.candidate().text() == lo;
    ref.standing.push_back(
        DirectRelation{tie ? DirectRelation::Assertion::Tie : DirectRelation::Assertion::Preference,
                       CandidateId(lo_wins || tie ? lo : hi), CandidateId(lo_wins || tie ? hi : lo),
                       e->id, e->context, e->source});
  }

  std::vector<std::vector<bool>> preferred(n, std::vector<bool>(n, false));  // winner, loser
  std::vector<std::vector<bool>> tied(n, std::vector<bool>(n, false));
  std::set<std::pair<std::size_t, std::size_t>> skipped;
  for (const auto& [key, e] : latest) {
    const auto [lo, hi, party] = key;
    if (d.filter.retired.contains(e->id)) {
      if (!e->outcome.is_skip()) ++ref.stats.retired_relations;
      continue;
    }
    if (e->outcome.is_skip()) {
      skipped.insert({lo, hi});
      continue;
    }
    ++ref.stats.direct_relations;
    if (e->outcome.is_tie()) {
      tied[lo][hi] = tied[hi][lo] = true;
    } else {
      const std::size_t w = at(e->outcome.candidate().text());
      preferred[w][w == lo ? hi : lo] = true;
    }
  }
  ref.stats.skipped_pairs = skipped.size();

  // Tie groups: label every candidate with the smallest index joined to it by ties.
  std::vector<std::size_t> group(n);
  for (std::size_t i = 0; i < n; ++i) group[i] = i;
  for (bool changed = true; changed;) {
    changed = false;
    for (std::size_t i = 0; i < n; ++i)
      for (std::size_t j = 0; j < n; ++j)
        if (tied[i][j] && group[j] < group[i]) group[i] = group[j], changed = true;
  }
  std::vector<std::vector<bool>> reach(n, std::vector<bool>(n, false));  // between groups
  std::set<std::size_t> contradicted;
  for (std::size_t w = 0; w < n; ++w)
    for (std::size_t l = 0; l < n; ++l)
      if (preferred[w][l]) {
        if (group[w] == group[l])
          contradicted.insert(group[w]);
        else
          reach[group[w]][group[l]] = true;
      }
  for (std::size_t k = 0; k < n; ++k)
    for (std::size_t i = 0; i < n; ++i)
      for (std::size_t j = 0; j < n; ++j)
        if (reach[i][k] && reach[k][j]) reach[i][j] = true;

  for (std::size_t i = 0; i < n; ++i) {
    for (std::size_t j = 0; j < n; ++j) {
      const std::size_t gi = group[i], gj = group[j];
      const bool ordered = preferred[i][j] || preferred[j][i];
      const auto kind = [](bool direct) {
        return direct ? RelationKind::DIRECT : RelationKind::INFERRED;
      };
      Relation r;
      if (i == j) {
        r = Relation::equivalent(RelationKind::DIRECT);
      } else if (gi == gj) {
        r = ordered ? Relation::conflicted() : Relation::equivalent(kind(tied[i][j]));
      } else if (reach[gi][gj] && reach[gj][gi]) {
        r = Relation::conflicted();
      } else if (reach[gi][gj]) {
        r = Relation::greater(kind(ordered));
      } else if (reach[gj][gi]) {
        r = Relation::less(kind(ordered));
      } else {
        r = Relation::unknown();
      }
      ref.relations[{ids[i], ids[j]}] = r;
      if (i < j) {
        if (r.code == Relation::UNKNOWN) ++ref.stats.unresolved_pairs;
        if (r.code == Relation::CONFLICTED) ++ref.stats.conflicted_pairs;
        if (r.is_inferred()) ++ref.stats.inferred_relations;
      }
    }
  }

  // Conflicts: one per circle of two or more groups, one per contradicted group.
  std::set<std::size_t> circle_roots;
  for (std::size_t g = 0; g < n; ++g) {
    if (group[g] != g) continue;
    std::size_t root = g;
    bool circle = false;
    for (std::size_t h = 0; h < n; ++h) {
      if (h != g && group[h] == h && reach[g][h] && reach[h][g]) {
        circle = true;
        root = std::min(root, h);
      }
    }
    if (circle) circle_roots.insert(root);
  }
  ref.stats.conflicts = circle_roots.size() + contradicted.size();
  ref.stats.candidates = n;
  return ref;
}

// The same decision with the candidates shuffled and the events interleaved anew, each
// party's judgements of one pair kept in their order.
Decision reordered(const Decision& d, std::mt19937& rng) {
  Decision out = d;
  std::shuffle(out.candidates.begin(), out.candidates.end(), rng);
  std::map<std::string, std::deque<PreferenceEvent>> runs;
  for (const PreferenceEvent& e : d.events) {
    const Party party = Party::of(e);
    std::string key = std::min(e.left.text(), e.right.text()) + "/" +
                      std::max(e.left.text(), e.right.text()) + "/" + party.judge() + "/";
    for (const std::string& s : party.slice()) key += s + ",";
    runs[key].push_back(e);
  }
  out.events.clear();
  while (!runs.empty()) {
    auto it = runs.begin();
    std::advance(it, std::uniform_int_distribution<std::size_t>(0, runs.size() - 1)(rng));
    out.events.push_back(it->second.front());
    it->second.pop_front();
    if (it->second.empty()) runs.erase(it);
  }
  return out;
}

// The graph's counts, standing relations, relations between every two candidates and
// standings against the brute force's; the standing relations are returned.
std::vector<DirectRelation> expect_brute_force(const Decision& d, const PreferenceGraph& g) {
  const Reference ref = brute_force(d);
  EXPECT_EQ(g.stats(), ref.stats);
  std::vector<DirectRelation> standing;
  for (const StandingRelation& r : g.relations()) standing.push_back(g.direct(r));
  EXPECT_EQ(standing, ref.standing);
  const std::size_t n = g.size();
  const std::vector<CandidateStanding> standings = g.standings();
  for (Index i = 0; i < n; ++i) {
    std::uint64_t unknown = 0;
    for (Index j = 0; j < n; ++j) {
      const auto& want = ref.relations.at({g.candidates()[i].text(), g.candidates()[j].text()});
      EXPECT_EQ(g.relation_by_index(i, j), want)
          << g.candidates()[i].text() << " " << g.candidates()[j].text();
      if (want.code == Relation::UNKNOWN) ++unknown;
    }
    EXPECT_EQ(standings[i].unresolved, unknown) << g.candidates()[i].text();
  }
  return standing;
}

TEST(GraphOracle, RandomDecisionsMatchTheBruteForce) {
  std::mt19937 rng(20240611);
  for (int trial = 0; trial < 3000; ++trial) {
    SCOPED_TRACE(trial);
    const Decision d = random_decision(rng);
    auto g = PreferenceGraph::build_inner(d.candidates, d.events, d.filter);
    ASSERT_TRUE(g) << g.error().message();
    const std::vector<DirectRelation> standing = expect_brute_force(d, *g);
    if (::testing::Test::HasFailure()) return;
    // A copy, made before or after the original worked out its lists of components
    // above, reads only its own storage once the original is gone.
    auto original = std::make_unique<PreferenceGraph>(*g);
    if (trial % 2) original->at_or_above();
    const PreferenceGraph copy = *original;
    original.reset();
    EXPECT_TRUE(copy == *g);
    EXPECT_EQ(copy.at_or_above(), g->at_or_above());
    for (std::size_t k = 0; k < copy.relations().size(); ++k)
      EXPECT_EQ(copy.direct(copy.relations()[k]), standing[k]);
    const Decision shuffled = reordered(d, rng);
    auto h = PreferenceGraph::build_inner(shuffled.candidates, shuffled.events, shuffled.filter);
    ASSERT_TRUE(h);
    EXPECT_TRUE(*g == *h);
  }
}

// Tens of thousands of standing judgements, which a build lists as relations beside the
// condensation rather than before it.
TEST(GraphOracle, TensOfThousandsOfJudgementsMatchTheBruteForce) {
  std::mt19937 rng(20261228);
  const Decision d = random_decision(rng, 300, 60'000);
  auto g = PreferenceGraph::build_inner(d.candidates, d.events, d.filter);
  ASSERT_TRUE(g) << g.error().message();
  ASSERT_GT(g->relations().size() + g->skipped_pairs().size() + g->retired_relations(), 32'768u);
  expect_brute_force(d, *g);
}

// The events as borrowed views of copies that are gone once the build is over, so a graph
// that kept a view of them would read freed text.
Result<PreferenceGraph> build_borrowed(const Decision& d) {
  std::deque<PreferenceEvent> copies(d.events.begin(), d.events.end());
  std::vector<BorrowedEvent> events;
  for (const PreferenceEvent& e : copies) events.push_back(borrowed(e));
  return PreferenceGraph::build_inner_borrowed(d.candidates, events, d.filter);
}

TEST(GraphOracle, BorrowedEventsBuildTheOwnedGraph) {
  std::mt19937 rng(20261226);
  auto below = [&](std::size_t n) {
    return std::uniform_int_distribution<std::size_t>(0, n - 1)(rng);
  };
  for (int trial = 0; trial < 2000; ++trial) {
    SCOPED_TRACE(trial);
    Decision d = random_decision(rng);
    const auto owned = PreferenceGraph::build_inner(d.candidates, d.events, d.filter);
    const auto from_views = build_borrowed(d);
    ASSERT_TRUE(owned && from_views);
    EXPECT_TRUE(*owned == *from_views);
    for (const PreferenceEvent& e : d.events) EXPECT_TRUE(borrowed(e).owned() == e);

    // One live event made to fail each check in turn: the same first refusal.
    if (d.events.empty() || d.candidates.size() < 2) continue;
    PreferenceEvent& e = d.events[below(d.events.size())];
    d.filter.retired.erase(e.id);
    d.filter.undone.erase(e.id);
    const PreferenceEvent original = e;
    for (int fault = 0; fault < 5; ++fault) {
      SCOPED_TRACE(fault);
      e = original;
      switch (fault) {
        case 0:
          e.source = Source::INFERRED;
          break;
        case 1:
          e.right = e.left;
          break;
        case 2:
          e.left = CandidateId("ghost");
          break;
        case 3:
          e.right = CandidateId("ghost");
          break;
        default:
          e.outcome = Outcome::preferred(CandidateId("ghost"));
          break;
      }
      const auto refused = PreferenceGraph::build_inner(d.candidates, d.events, d.filter);
      const auto refused_borrowed = build_borrowed(d);
      ASSERT_FALSE(refused);
      ASSERT_FALSE(refused_borrowed);
      EXPECT_EQ(refused.error(), refused_borrowed.error());
    }
  }
}

}  // namespace
}  // namespace parimonde::kernel
