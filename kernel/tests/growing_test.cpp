// A graph grown one event at a time must equal, after every event, the graph built afresh
// from all of them: over random sequences of preferences both ways, ties, skips, judgements
// superseded by the same party, several parties, contexts, retired and undone events and
// events the kernel refuses, from two candidates to a few hundred.
#include <gtest/gtest.h>

#include <algorithm>
#include <deque>
#include <memory>
#include <random>
#include <string>
#include <vector>

#include <fmt/format.h>

#include "kernel/graph.hpp"
#include "kernel/tests/graph_fixture.hpp"

namespace parimonde::kernel {
namespace {

struct Sequence {
  std::vector<CandidateId> candidates;
  std::vector<PreferenceEvent> events;
  Retired filter;  // fixed for the whole sequence: it may name events not yet added
};

// Mostly a hidden order, with reversals (cycles), ties between neighbours of it (tie groups
// and contradicted ones), a small pool of pairs judged again and again (supersession) and a
// few events naming a candidate that is not there.
Sequence random_sequence(std::mt19937& rng, std::size_t n, std::size_t count) {
  const auto below = [&](std::size_t m) {
    return std::uniform_int_distribution<std::size_t>(0, m - 1)(rng);
  };
  Sequence s;
  for (std::size_t k = 0; k < n; ++k)
    s.candidates.emplace_back(fmt::format("cand-{:04x}", (k * 7919 + 11) % 65536));
  std::shuffle(s.candidates.begin(), s.candidates.end(), rng);
  const std::size_t reversed = below(20);  // per cent
  const std::size_t tied = below(12);
  std::vector<std::pair<std::size_t, std::size_t>> pool;
  for (std::size_t k = 0; k < 1 + n / 8; ++k) {
    const std::size_t i = below(n);
    pool.emplace_back(i, (i + 1 + below(n - 1)) % n);
  }
  const auto attribution = [&]() -> std::optional<Attribution> {
    switch (below(5)) {
      case 0:
      case 1:
        return std::nullopt;
      case 2:
        return testing::judge("J1", {"text"});
      case 3:  // the same judge under another slice is another party
        return testing::judge("J1", {"image"});
      default:  // a party first met late, ranked before the others
        return testing::judge("A", {"text", "image", "text"}, 2);
    }
  };
  for (std::size_t k = 0; k < count; ++k) {
    const std::string id = fmt::format("ev-{:05}", k);
    if (below(40) == 0) {
      PreferenceEvent bad = testing::tie(id, "ghost", s.candidates[below(n)].text());
      if (below(2)) s.filter.retired.insert(bad.id);
      s.events.push_back(std::move(bad));
      continue;
    }
    std::size_t i, j;
    if (below(4) == 0) {
      std::tie(i, j) = pool[below(pool.size())];
    } else if (below(100) < tied) {
      i = below(n - 1), j = i + 1;
    } else {
      i = below(n), j = (i + 1 + below(n - 1)) % n;
    }
    const std::string& better = s.candidates[std::min(i, j)].text();
    const std::string& worse = s.candidates[std::max(i, j)].text();
    PreferenceEvent e;
    const std::size_t roll = below(100);
    if (roll < tied) {
      e = testing::tie(id, better, worse, attribution());
    } else if (roll < tied + 4) {
      e = testing::skip(id, better, worse, attribution());
    } else if (roll < tied + 4 + reversed) {
      e = testing::prefer(id, worse, better, attribution());
    } else {
      e = testing::prefer(id, better, worse, attribution());
    }
    if (below(2)) std::swap(e.left, e.right);
    if (below(4) == 0) e.context = ContextId(fmt::format("ctx-{}", below(3)));
    if (below(8) == 0) e.source = Source::AI_SUGGESTED;
    const std::size_t fate = below(20);
    if (fate < 2) s.filter.retired.insert(e.id);
    if (fate == 2) s.filter.retired.insert(e.id), s.filter.undone.insert(e.id);
    s.events.push_back(std::move(e));
  }
  return s;
}

// An event the kernel refuses: one naming a missing candidate that the filter does not
// pass over.
bool refused(const Sequence& s, const PreferenceEvent& e) {
  return e.left.text() == "ghost" && !s.filter.is_retired(e.id);
}

// Grows a graph through the whole sequence, from a graph of its first `first` events,
// adding each event owned or as a view of a copy gone after the call, and compares it
// with a fresh build after every event.
void grow_through(const Sequence& s, std::size_t first, bool borrowed) {
  std::vector<PreferenceEvent> taken;
  for (std::size_t k = 0; k < first; ++k)
    if (!refused(s, s.events[k])) taken.push_back(s.events[k]);
  auto grown = GrowingGraph::build(s.candidates, taken, s.filter);
  ASSERT_TRUE(grown) << grown.error().message();
  for (std::size_t k = first; k < s.events.size(); ++k) {
    SCOPED_TRACE(k);
    Result<void> added;
    if (borrowed) {
      const std::deque<PreferenceEvent> copy{s.events[k]};
      added = grown->add(kernel::borrowed(copy.front()), s.filter);
    } else {
      added = grown->add(s.events[k], s.filter);
    }
    taken.push_back(s.events[k]);
    const auto fresh = PreferenceGraph::build_inner(s.candidates, taken, s.filter);
    if (!fresh) {
      // Refused as the build is, and left as it was: the event is not taken.
      ASSERT_FALSE(added);
      EXPECT_EQ(added.error(), fresh.error());
      taken.pop_back();
      EXPECT_TRUE(grown->graph() == *PreferenceGraph::build_inner(s.candidates, taken, s.filter));
      continue;
    }
    ASSERT_TRUE(added) << added.error().message();
    ASSERT_TRUE(grown->graph() == *fresh)
        << "stats " << ::testing::PrintToString(grown->graph().stats()) << " against "
        << ::testing::PrintToString(fresh->stats());
    EXPECT_EQ(grown->graph().at_or_above(), fresh->at_or_above());
  }
}

TEST(GrowingGraph, EqualsAFreshBuildAfterEveryEvent) {
  std::mt19937 rng(20261227);
  struct Size {
    std::size_t candidates, events, trials;
  };
  for (const Size size : {Size{2, 12, 200}, Size{5, 40, 200}, Size{12, 120, 40}, Size{60, 300, 6},
                          Size{300, 700, 2}}) {
    for (std::size_t trial = 0; trial < size.trials; ++trial) {
      SCOPED_TRACE(fmt::format("{} candidates, trial {}", size.candidates, trial));
      const Sequence s = random_sequence(rng, size.candidates, size.events);
      // From nothing, and from a graph built over a first part of the events.
      const std::size_t first = trial % 2 ? 0 : s.events.size() / 3;
      grow_through(s, first, trial % 3 == 0);
      if (HasFatalFailure()) return;
    }
  }
}

// A build told where each event's candidates stand builds what a build looking them up
// does, and refuses what it refuses: candidates in order (the places are used) and out of
// order (they are not), events the kernel refuses before and after its lookups, and a
// graph grown on from either.
TEST(GrowingGraph, APlacedBuildIsTheBuildThatLooksUp) {
  std::mt19937 rng(20261228);
  for (std::size_t trial = 0; trial < 60; ++trial) {
    SCOPED_TRACE(trial);
    Sequence s = random_sequence(rng, 2 + trial % 40, 10 + trial * 3);
    if (trial % 3 != 0) std::sort(s.candidates.begin(), s.candidates.end());
    std::vector<BorrowedEvent> events;
    std::vector<IndexPair> places;
    const auto place = [&](const CandidateId& id) {
      return static_cast<Index>(std::find(s.candidates.begin(), s.candidates.end(), id) -
                                s.candidates.begin());
    };
    std::vector<PreferenceEvent> refused_events;
    if (trial % 4 == 1) {
      // Refused before the lookups, or after them.
      PreferenceEvent inferred =
          testing::prefer("ev-x1", s.candidates[0].text(), s.candidates[1].text());
      inferred.source = Source::INFERRED;
      PreferenceEvent outside =
          testing::tie("ev-x2", s.candidates[0].text(), s.candidates[1].text());
      outside.outcome = Outcome::preferred(CandidateId("cand-elsewhere"));
      refused_events = {
          inferred, testing::tie("ev-x3", s.candidates[1].text(), s.candidates[1].text()), outside};
    }
    std::vector<PreferenceEvent> chosen;
    for (std::size_t k = 0; k < s.events.size(); ++k) {
      if (s.events[k].left.text() == "ghost") continue;  // no place to give
      if (k % 5 == 0 && !refused_events.empty()) {
        chosen.push_back(refused_events.back());
        refused_events.pop_back();
      }
      chosen.push_back(s.events[k]);
    }
    for (const PreferenceEvent& e : chosen) {
      events.push_back(kernel::borrowed(e));
      places.emplace_back(place(e.left), place(e.right));
    }
    auto placed = GrowingGraph::build_placed(s.candidates, events, places, s.filter);
    const auto looked_up = PreferenceGraph::build_inner_borrowed(s.candidates, events, s.filter);
    ASSERT_EQ(bool(placed), bool(looked_up));
    if (!looked_up) {
      EXPECT_EQ(placed.error(), looked_up.error());
      continue;
    }
    EXPECT_TRUE(placed->graph() == *looked_up);
    // It grows on as any graph does.
    const PreferenceEvent next =
        testing::prefer("ev-next", s.candidates.back().text(), s.candidates.front().text());
    ASSERT_TRUE(placed->add(next, s.filter));
    events.push_back(kernel::borrowed(next));
    EXPECT_TRUE(placed->graph() ==
                *PreferenceGraph::build_inner_borrowed(s.candidates, events, s.filter));
  }
}

// A copy grows on its own: the original keeps the graph it had, and a graph handed to a
// reader stays as it was while the original grows on.
TEST(GrowingGraph, ACopyGrowsApart) {
  std::mt19937 rng(7);
  const Sequence s = random_sequence(rng, 20, 60);
  std::vector<PreferenceEvent> half(s.events.begin(), s.events.begin() + 30);
  std::erase_if(half, [&](const PreferenceEvent& e) { return refused(s, e); });
  auto grown = GrowingGraph::build(s.candidates, half, s.filter);
  ASSERT_TRUE(grown);
  GrowingGraph copy = *grown;
  for (std::size_t k = 30; k < s.events.size(); ++k) (void)copy.add(s.events[k], s.filter);
  EXPECT_TRUE(grown->graph() == *PreferenceGraph::build_inner(s.candidates, half, s.filter));
  std::vector<PreferenceEvent> all = s.events;
  std::erase_if(all, [&](const PreferenceEvent& e) { return refused(s, e); });
  EXPECT_TRUE(copy.graph() == *PreferenceGraph::build_inner(s.candidates, all, s.filter));

  const std::shared_ptr<const PreferenceGraph> held = grown->shared();
  for (std::size_t k = 30; k < s.events.size(); ++k) (void)grown->add(s.events[k], s.filter);
  EXPECT_TRUE(*held == *PreferenceGraph::build_inner(s.candidates, half, s.filter));
  EXPECT_TRUE(grown->graph() == copy.graph());
}

}  // namespace
}  // namespace parimonde::kernel
