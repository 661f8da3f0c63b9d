#include "comparators/desk.hpp"

#include <gtest/gtest.h>

#include <algorithm>
#include <map>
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

// Against the real kernel: judges with hidden orders draw leases and answer them, and the
// desk's invariants hold at every step.
TEST(DeskWithTheKernel, InvariantsHoldWhileJudgesDrawAndAnswer) {
  std::mt19937 rng(20261227);
  std::uint64_t handed = 0;
  for (int round = 0; round < 60; ++round) {
    const int n = 2 + static_cast<int>(rng() % 11);
    std::vector<CandidateId> candidates;
    for (int i = 0; i < n; ++i) candidates.emplace_back("c" + std::to_string(i));
    const int judges = 1 + static_cast<int>(rng() % 5);
    std::vector<std::vector<int>> hidden(judges);
    Desk desk;
    for (int j = 0; j < judges; ++j) {
      hidden[j].resize(n);
      for (int i = 0; i < n; ++i) hidden[j][i] = i;
      std::shuffle(hidden[j].begin(), hidden[j].end(), rng);
      desk.register_judge(judge(("j" + std::to_string(j)).c_str(), 1 + rng() % 4));
    }
    std::vector<kernel::PreferenceEvent> events;
    const auto goals = {kernel::RankingGoal::rank_all(), kernel::RankingGoal::pick_one(),
                        kernel::RankingGoal::shortlist(2), kernel::RankingGoal::explore()};
    const kernel::RankingGoal goal = *(goals.begin() + rng() % 4);
    for (int step = 0; step < 40; ++step) {
      auto graph = kernel::PreferenceGraph::build_inner(candidates, events, {});
      ASSERT_TRUE(graph.has_value());
      const std::string who = "j" + std::to_string(rng() % judges);
      if (rng() % 3 != 0) {
        (void)desk.hand_out(*graph, goal, who, "q", 1, {Sense::Text});
      } else if (!desk.leases.empty()) {
        // Answer one lease out, as hosting does: remove it and record the verdict.
        auto it = std::next(desk.leases.begin(), static_cast<long>(rng() % desk.leases.size()));
        const Lease lease = it->second.first;
        desk.leases.erase(it);
        const int j = std::stoi(lease.judge.substr(1));
        const int l = std::stoi(lease.left.substr(1));
        const int r = std::stoi(lease.right.substr(1));
        kernel::PreferenceEvent e;
        e.id = kernel::EventId("ev-" + std::to_string(events.size()));
        e.left = CandidateId(lease.left);
        e.right = CandidateId(lease.right);
        e.outcome = kernel::Outcome::preferred(CandidateId(hidden[j][l] < hidden[j][r] ? lease.left : lease.right));
        e.attribution = kernel::Attribution{lease.judged_as, 1, {"text"}};
        events.push_back(std::move(e));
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

}  // namespace
}  // namespace parimonde::comparators
