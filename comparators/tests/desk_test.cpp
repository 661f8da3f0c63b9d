#include "comparators/desk.hpp"

#include <gtest/gtest.h>

#include <algorithm>
#include <map>
#include <memory>
#include <mutex>
#include <random>
#include <set>
#include <thread>

#include "kernel/event.hpp"

namespace parimonde::comparators {
namespace {

using kernel::CandidateId;
using kernel::Comparison;
using kernel::ComparisonReason;

Comparison pair(const char* a, const char* b, ComparisonReason r = ComparisonReason::MAXIMIZE_INFERENCE,
                std::uint64_t gain = 1) {
  return Comparison{CandidateId(a), CandidateId(b), r, gain};
}

// Proposes what the test says and remembers how it was asked.
struct Scripted final : Proposer {
  std::vector<Comparison> proposals;
  mutable std::vector<std::uint64_t> limits;
  mutable std::vector<kernel::Party> parties;
  std::vector<Comparison> propose(const kernel::PreferenceGraph&, const kernel::RankingGoal&, std::uint64_t limit,
                                  const kernel::Party& party) const override {
    limits.push_back(limit);
    parties.push_back(party);
    return proposals;
  }
};

Judge judge(const char* id, std::uint64_t concurrency = 16, const char* identity = nullptr) {
  return Judge{id, identity ? identity : id, JudgeKind::Person, {Sense::Text}, concurrency};
}

const kernel::PreferenceGraph& empty_graph() {
  static const kernel::PreferenceGraph graph = [] {
    std::vector<CandidateId> none;
    return *kernel::PreferenceGraph::build_inner(none, {}, {});
  }();
  return graph;
}

std::optional<Lease> next(Desk& desk, const Scripted& kernel, const char* who,
                          std::vector<Sense> senses = {Sense::Text}) {
  return desk.hand_out(empty_graph(), kernel::RankingGoal::rank_all(), who, "Which is better?", 3, senses, kernel);
}

TEST(DeskNames, TheFirstDeskOfAProcessIsDesk0) {
  GTEST_FLAG_SET(death_test_style, "threadsafe");  // a fresh process, not a fork of this one
  EXPECT_EXIT(
      {
        Desk first;
        Desk second;
        std::exit(first.name() == "desk0" && second.name() == "desk1" ? 0 : 1);
      },
      testing::ExitedWithCode(0), "");
}

TEST(DeskNames, AReusedDeskTakesNoNumberAndThreadsNeverShareOne) {
  std::map<std::pair<std::string, std::string>, Desk> desks;
  const std::string first = desks[{"d1", "text"}].name();
  (void)desks[{"d1", "text"}];
  const std::string second = desks[{"d1", "image"}].name();
  EXPECT_EQ(std::stoull(second.substr(4)), std::stoull(first.substr(4)) + 1);

  std::vector<std::vector<std::string>> made(8);
  std::vector<std::thread> threads;
  for (auto& names : made)
    threads.emplace_back([&names] {
      for (int i = 0; i < 200; ++i) names.push_back(Desk().name());
    });
  for (auto& t : threads) t.join();
  std::set<std::string> all;
  for (const auto& names : made) all.insert(names.begin(), names.end());
  EXPECT_EQ(all.size(), 8u * 200u);
}

TEST(Desk, LooksFurtherAheadTheMoreLeasesAreOut) {
  Scripted kernel;
  kernel.proposals = {pair("a", "b"), pair("c", "d"), pair("e", "f"), pair("g", "h")};
  Desk desk;
  desk.register_judge(judge("j1"));
  desk.register_judge(judge("j2"));
  ASSERT_TRUE(next(desk, kernel, "j1"));
  ASSERT_TRUE(next(desk, kernel, "j2"));
  ASSERT_TRUE(next(desk, kernel, "j2"));
  ASSERT_TRUE(next(desk, kernel, "j1"));
  EXPECT_EQ(kernel.limits, (std::vector<std::uint64_t>{4, 8, 12, 16}));
}

TEST(Desk, ConcurrencyIsCappedAndHeld) {
  Scripted kernel;
  kernel.proposals = {pair("a", "b"), pair("c", "d")};
  Desk desk;
  desk.register_judge(judge("many", 40));
  desk.register_judge(judge("none", 0));
  desk.register_judge(judge("one", 1));
  EXPECT_EQ(desk.judges.at("many").concurrency, 16u);
  EXPECT_FALSE(next(desk, kernel, "none"));
  ASSERT_TRUE(next(desk, kernel, "one"));
  EXPECT_FALSE(next(desk, kernel, "one"));
  EXPECT_FALSE(next(desk, kernel, "stranger"));
  EXPECT_EQ(kernel.limits.size(), 1u);  // the kernel is asked only when a lease can go out
}

TEST(Desk, TakesTheLeastBusyUnheldProposalTheKernelsOrderBreakingTies) {
  Scripted kernel;
  Desk desk;
  desk.register_judge(judge("j", 16));
  kernel.proposals = {pair("a", "b")};
  ASSERT_TRUE(next(desk, kernel, "j"));
  kernel.proposals = {pair("d", "e")};
  ASSERT_TRUE(next(desk, kernel, "j"));

  // (b, a) is held; (a, c) and (c, d) each touch one lease; the first of them wins.
  kernel.proposals = {pair("b", "a"), pair("a", "c"), pair("c", "d")};
  auto lease = next(desk, kernel, "j");
  ASSERT_TRUE(lease);
  EXPECT_EQ(std::pair(lease->left, lease->right), std::pair(std::string("a"), std::string("c")));

  // A later proposal wins only with a strictly smaller load.
  kernel.proposals = {pair("a", "x"), pair("y", "z")};
  lease = next(desk, kernel, "j");
  EXPECT_EQ(std::pair(lease->left, lease->right), std::pair(std::string("y"), std::string("z")));

  // Everything held: nothing, and the counter stays.
  const auto counter = desk.counter();
  kernel.proposals = {pair("a", "b"), pair("z", "y")};
  EXPECT_FALSE(next(desk, kernel, "j"));
  EXPECT_EQ(desk.counter(), counter);
  kernel.proposals = {};
  EXPECT_FALSE(next(desk, kernel, "j"));
}

TEST(Desk, TheKernelIsAskedFromTheJudgesStandpointAndTheLeaseKeepsTheSlice) {
  Scripted kernel;
  kernel.proposals = {pair("a", "b", ComparisonReason::RESOLVE_CONFLICT, 42)};
  Desk desk;
  desk.register_judge(judge("j7", 2, "Reviewer"));
  const std::vector<Sense> asked = {Sense::Text, Sense::Image, Sense::Text};
  auto lease = next(desk, kernel, "j7", asked);
  ASSERT_TRUE(lease);
  EXPECT_EQ(kernel.parties.at(0), kernel::Party::judge_of("Reviewer", {"image", "text"}));
  EXPECT_EQ(kernel.parties.at(0).slice(), (std::vector<std::string>{"image", "text"}));
  const Lease expected{desk.name() + "-L000001", "a", "b", "Which is better?", 3, asked, "j7", "Reviewer", 42};
  EXPECT_EQ(*lease, expected);
  EXPECT_EQ(desk.leases.at(lease->id).second, Purpose::Resolve);

  kernel.proposals = {pair("c", "d", ComparisonReason::NARROW_TOP)};
  desk.register_judge(judge("j7", 2, "Renamed"));  // only later leases carry the new name
  auto later = next(desk, kernel, "j7", asked);
  EXPECT_EQ(later->judged_as, "Renamed");
  EXPECT_EQ(desk.leases.at(lease->id).first.judged_as, "Reviewer");
  EXPECT_EQ(desk.leases.at(later->id).second, Purpose::Inform);
}

TEST(Desk, LeaseIdsCountUpPastSixDigits) {
  Scripted kernel;
  kernel.proposals = {pair("a", "b")};
  Desk desk;
  desk.register_judge(judge("j", 1));
  std::string first, last;
  for (int i = 1; i <= 1'000'000; ++i) {
    auto lease = next(desk, kernel, "j");
    ASSERT_TRUE(lease);
    if (i == 1) first = lease->id;
    last = lease->id;
    ASSERT_TRUE(desk.release(lease->id));
  }
  EXPECT_EQ(first, desk.name() + "-L000001");
  EXPECT_EQ(last, desk.name() + "-L1000000");
}

TEST(Desk, ReleaseAndRegisteringAfreshTakeLeasesBack) {
  Scripted kernel;
  Desk desk;
  desk.register_judge(judge("j", 16));
  desk.register_judge(judge("k", 16));
  std::vector<std::string> ids;
  for (const char* p : {"ab", "cd", "ef"}) {
    kernel.proposals = {pair(std::string(1, p[0]).c_str(), std::string(1, p[1]).c_str())};
    ids.push_back(next(desk, kernel, p[0] == 'c' ? "k" : "j")->id);
  }
  auto taken = desk.register_afresh(judge("j", 16));
  ASSERT_EQ(taken.size(), 2u);
  EXPECT_EQ(taken[0].id, ids[0]);  // ascending id
  EXPECT_EQ(taken[1].id, ids[2]);
  EXPECT_EQ(desk.leases.size(), 1u);
  EXPECT_TRUE(desk.leases.contains(ids[1]));

  auto released = desk.release(ids[1]);
  ASSERT_TRUE(released);
  EXPECT_EQ(released->judge, "k");
  EXPECT_FALSE(desk.release(ids[1]));
  EXPECT_FALSE(desk.holds("c", "d"));
}

// Judges with hidden orders of their own, so that their verdicts contradict one another and
// parties have conflicts of their own; the events of the verdicts given so far.
struct Judging {
  std::vector<CandidateId> candidates;
  std::vector<std::vector<int>> hidden;  // per judge, a rank per candidate
  std::vector<kernel::PreferenceEvent> events;

  Judging(int n, int judges, std::mt19937& rng) : hidden(static_cast<std::size_t>(judges)) {
    for (int i = 0; i < n; ++i) candidates.emplace_back("c" + std::to_string(i));
    for (auto& order : hidden) {
      order.resize(static_cast<std::size_t>(n));
      for (int i = 0; i < n; ++i) order[static_cast<std::size_t>(i)] = i;
      std::shuffle(order.begin(), order.end(), rng);
    }
  }
  // A cycle of three verdicts by most judges, as "Judge K" over text, each on candidates of
  // its own: those parties contradict themselves, each on other pairs.
  void contradict(std::mt19937& rng) {
    const std::size_t n = candidates.size();
    for (std::size_t j = 0; j < hidden.size(); ++j) {
      if (rng() % 4 == 0) continue;
      for (std::size_t t = 0; t < 3; ++t) {
        const auto& winner = candidates[(3 * j + t) % n];
        const auto& loser = candidates[(3 * j + (t + 1) % 3) % n];
        answer(Lease{"",
                     winner.text(),
                     loser.text(),
                     "q",
                     1,
                     {Sense::Text},
                     "j" + std::to_string(j),
                     "Judge " + std::to_string(j),
                     0});
        events.back().outcome = kernel::Outcome::preferred(winner);
      }
    }
  }
  // The verdict of the lease's judge (judge "jK" answers from order K), as hosting records it.
  const kernel::PreferenceEvent& answer(const Lease& lease) {
    const auto& order = hidden.at(std::stoul(lease.judge.substr(1)) % hidden.size());
    const auto l = std::stoul(lease.left.substr(1));
    const auto r = std::stoul(lease.right.substr(1));
    kernel::PreferenceEvent e;
    e.id = kernel::EventId("ev-" + std::to_string(events.size()));
    e.left = CandidateId(lease.left);
    e.right = CandidateId(lease.right);
    e.outcome =
        kernel::Outcome::preferred(CandidateId(order[l] < order[r] ? lease.left : lease.right));
    std::vector<std::string> slice;
    for (Sense sense : lease.slice) slice.emplace_back(lower_name(sense));
    e.attribution = kernel::Attribution{lease.judged_as, 1, slice};
    events.push_back(std::move(e));
    return events.back();
  }
  SharedGraph fresh() const {
    return std::make_shared<const kernel::PreferenceGraph>(
        *kernel::PreferenceGraph::build_inner(candidates, events, {}));
  }
};

// A lease as every desk would give it: the id without the desk's own name.
std::optional<Lease> unnamed(const Desk& desk, std::optional<Lease> lease) {
  if (lease) lease->id = lease->id.substr(desk.name().size());
  return lease;
}

// Against the real kernel: judges with hidden orders draw leases and answer them, and the
// desk's invariants hold at every step.
TEST(DeskWithTheKernel, InvariantsHoldWhileJudgesDrawAndAnswer) {
  std::mt19937 rng(20261227);
  std::uint64_t handed = 0;
  for (int round = 0; round < 60; ++round) {
    const int n = 2 + static_cast<int>(rng() % 11);
    const int judges = 1 + static_cast<int>(rng() % 5);
    Judging judging(n, judges, rng);
    Desk desk;
    for (int j = 0; j < judges; ++j)
      desk.register_judge(judge(("j" + std::to_string(j)).c_str(), 1 + rng() % 4));
    const auto goals = {kernel::RankingGoal::rank_all(), kernel::RankingGoal::pick_one(),
                        kernel::RankingGoal::shortlist(2), kernel::RankingGoal::explore()};
    const kernel::RankingGoal goal = *(goals.begin() + rng() % 4);
    for (int step = 0; step < 40; ++step) {
      auto graph = kernel::PreferenceGraph::build_inner(judging.candidates, judging.events, {});
      ASSERT_TRUE(graph.has_value());
      const std::string who = "j" + std::to_string(rng() % judges);
      if (rng() % 3 != 0) {
        (void)desk.hand_out(*graph, goal, who, "q", 1, {Sense::Text});
      } else if (!desk.leases.empty()) {
        // Answer one lease out, as hosting does: remove it and record the verdict.
        auto it = std::next(desk.leases.begin(), static_cast<long>(rng() % desk.leases.size()));
        const Lease lease = it->second.first;
        desk.leases.erase(it);
        judging.answer(lease);
      }
      std::set<std::pair<std::string, std::string>> out;
      std::map<std::string, std::uint64_t> held;
      for (const auto& [id, entry] : desk.leases) {
        const Lease& l = entry.first;
        ASSERT_EQ(id, l.id);
        ASSERT_NE(l.left, l.right);
        ASSERT_TRUE(out.insert(std::minmax(l.left, l.right)).second) << "a pair is out twice";
        ++held[l.judge];
      }
      for (const auto& [who_holds, count] : held)
        ASSERT_LE(count, desk.judges.at(who_holds).concurrency) << who_holds << " holds too many";
    }
    handed += desk.counter();
  }
  EXPECT_GT(handed, 500u);  // the run did exercise the desk
}

// The desk over shared graphs, with and without searches made beforehand (some of an older
// graph), hands out in lockstep exactly what the plain desk hands out: the same leases and
// purposes while judges with contradicting orders answer, re-register under other names and
// concurrencies, ask with other senses, and the goal changes between asks.
TEST(DeskWithTheKernel, SharedGraphsHandOutWhatThePlainDeskDoes) {
  std::mt19937 rng(20261228);
  const std::vector<kernel::RankingGoal> goals = {
      kernel::RankingGoal::rank_all(), kernel::RankingGoal::pick_one(),
      kernel::RankingGoal::shortlist(3), kernel::RankingGoal::explore()};
  const std::vector<std::vector<Sense>> senses = {
      {Sense::Text}, {Sense::Text}, {Sense::Text, Sense::Image}, {Sense::Image}};
  std::size_t kept_settled = 0, resolving = 0;
  for (int round = 0; round < 24; ++round) {
    const int judges = 2 + static_cast<int>(rng() % 5);
    Judging judging(4 + static_cast<int>(rng() % 20), judges, rng);
    if (round % 3 != 0) judging.contradict(rng);
    Desk plain, shared;
    const auto enrol = [&](int j, bool afresh) {
      const std::string id = "j" + std::to_string(j);
      const std::string identity = "Judge " + std::to_string(j) + (rng() % 4 == 0 ? " again" : "");
      const Judge record{id, identity, JudgeKind::Person, {Sense::Text}, 1 + rng() % 16};
      if (!afresh) {
        plain.register_judge(record);
        shared.register_judge(record);
        return;
      }
      const auto a = plain.register_afresh(record);
      const auto b = shared.register_afresh(record);
      ASSERT_EQ(a.size(), b.size());
    };
    for (int j = 0; j < judges; ++j) enrol(j, false);
    kernel::RankingGoal goal = goals[rng() % goals.size()];
    // Each graph has a stamp of its own.
    SharedGraph graph = judging.fresh();
    SharedGraph older = graph;
    Stamp stamp{0, 0}, older_stamp = stamp;
    // Some rounds hand out many leases on one graph, past what a kept list looked ahead for.
    const unsigned verdicts = round % 2 == 0 ? 1 : 5;
    for (int step = 0; step < 160; ++step) {
      const auto roll = rng() % 20;
      if (roll < verdicts && !plain.leases.empty()) {
        // A verdict on one lease out: the graph is built afresh.
        auto it = std::next(plain.leases.begin(), static_cast<long>(rng() % plain.leases.size()));
        const Lease lease = it->second.first;
        ASSERT_TRUE(plain.release(lease.id));
        ASSERT_TRUE(shared.release(shared.name() + lease.id.substr(plain.name().size())));
        judging.answer(lease);
        older = graph;
        older_stamp = stamp;
        graph = judging.fresh();
        ++stamp.first;
      } else if (roll == 5) {
        enrol(static_cast<int>(rng() % judges), rng() % 2 == 0);
      } else if (roll == 6 && rng() % 2 == 0) {
        goal = goals[rng() % goals.size()];
      } else {
        const std::string who = "j" + std::to_string(rng() % judges);
        const auto& slice = senses[rng() % senses.size()];
        std::optional<Searched> found;
        bool from_kept = false;
        if (rng() % 2 == 0) {
          const bool old = rng() % 3 == 0;
          auto search =
              shared.search_for(old ? older : graph, old ? older_stamp : stamp, goal, who, slice);
          if (search) found = search->run();
          from_kept = !search && !old;
        }
        const auto want = unnamed(plain, plain.hand_out(*graph, goal, who, "q", 2, slice));
        const auto got = unnamed(
            shared, shared.hand_out(graph, stamp, goal, who, "q", 2, slice, std::move(found)));
        ASSERT_EQ(got, want) << "round " << round << " step " << step;
        if (want) {
          kept_settled += from_kept;
          const auto& a = plain.leases.at(plain.name() + want->id).second;
          ASSERT_EQ(shared.leases.at(shared.name() + got->id).second, a);
          resolving += a == Purpose::Resolve;
        }
      }
      ASSERT_EQ(plain.counter(), shared.counter());
    }
  }
  // The run did read kept lists and did hand out conflicts to settle.
  EXPECT_GT(kept_settled, 100u);
  EXPECT_GT(resolving, 10u);
}

// Real threads ask and answer through a lock let go while the kernel searches, as hosting
// does; replayed in the order the lock saw them, every answer is the plain desk's over a graph
// built afresh.
TEST(DeskWithTheKernel, SearchesOutsideTheLockHandOutWhatThePlainDeskDoes) {
  std::size_t resolving = 0;
  for (const std::uint32_t seed : {7u, 8u, 9u}) {
    std::mt19937 setup(seed);
    constexpr int kThreads = 6;
    Judging judging(40, kThreads, setup);
    judging.contradict(setup);
    const std::size_t seeded = judging.events.size();
    const auto goal = kernel::RankingGoal::rank_all();

    struct Step {
      bool verdict = false;
      std::string judge;  // asked by, for a hand-out
      std::string lease;  // answered, for a verdict
      std::optional<Lease> given;
    };
    std::mutex mutex;
    Desk desk;
    auto growing = std::make_shared<kernel::GrowingGraph>(
        *kernel::GrowingGraph::build(judging.candidates, judging.events, {}));
    std::vector<Step> log;  // in the lock's order
    for (int j = 0; j < kThreads; ++j)
      desk.register_judge({"j" + std::to_string(j),
                           "Judge " + std::to_string(j),
                           JudgeKind::Program,
                           {Sense::Text},
                           static_cast<std::uint64_t>(1 + j % 3)});

    std::vector<std::thread> threads;
    for (int t = 0; t < kThreads; ++t)
      threads.emplace_back([&, t] {
        std::mt19937 rng(seed * 100 + static_cast<std::uint32_t>(t));
        const std::string who = "j" + std::to_string(t);
        std::vector<std::string> mine;
        for (int k = 0; k < 120; ++k) {
          std::unique_lock lock(mutex);
          if (!mine.empty() && rng() % 2 == 0) {
            const std::string id = mine[rng() % mine.size()];
            std::erase(mine, id);
            const auto lease = desk.release(id);
            ASSERT_TRUE(lease);
            if (growing.use_count() > 1) growing = std::make_shared<kernel::GrowingGraph>(*growing);
            ASSERT_TRUE(growing->add(judging.answer(*lease), {}));
            log.push_back({true, who, id, std::nullopt});
            continue;
          }
          std::optional<Searched> found;
          const auto stamp = [&] {
            return Stamp{static_cast<std::int64_t>(judging.events.size()), 0};
          };
          SharedGraph now(growing, &growing->graph());
          for (int tries = 0; tries < kSearchesUnlocked; ++tries) {
            auto search = desk.search_for(now, stamp(), goal, who, {Sense::Text});
            if (!search || (found && found->asked.stamp == stamp())) break;
            lock.unlock();
            auto fresh = search->run();
            lock.lock();
            found = std::move(fresh);
            now = SharedGraph(growing, &growing->graph());
          }
          auto lease =
              desk.hand_out(now, stamp(), goal, who, "q", 1, {Sense::Text}, std::move(found));
          if (lease) mine.push_back(lease->id);
          log.push_back({false, who, {}, std::move(lease)});
        }
      });
    for (auto& t : threads) t.join();

    Desk plain;
    for (const auto& [id, judge] : desk.judges) plain.register_judge(judge);
    Judging replayed = judging;
    replayed.events.resize(seeded);
    std::size_t handed = 0;
    for (const Step& step : log) {
      if (step.verdict) {
        const auto lease = plain.release(plain.name() + step.lease.substr(desk.name().size()));
        ASSERT_TRUE(lease);
        replayed.answer(*lease);
        continue;
      }
      const auto graph = replayed.fresh();
      const auto want =
          unnamed(plain, plain.hand_out(*graph, goal, step.judge, "q", 1, {Sense::Text}));
      ASSERT_EQ(unnamed(desk, step.given), want) << "seed " << seed;
      handed += want.has_value();
      resolving += want && plain.leases.at(plain.name() + want->id).second == Purpose::Resolve;
    }
    EXPECT_EQ(replayed.events, judging.events);
    EXPECT_GT(handed, 50u);
  }
  EXPECT_GT(resolving, 0u);  // conflicts were handed out to settle
}

}  // namespace
}  // namespace parimonde::comparators
