#include "comparators/desk.hpp"

#include <algorithm>

#include <fmt/core.h>

namespace parimonde::comparators {

namespace {

// Desks are numbered across the whole process, in the order they are made.
std::atomic<std::uint64_t> g_minted{0};

class KernelProposer final : public Proposer {
 public:
  std::vector<kernel::Comparison> propose(const kernel::PreferenceGraph& graph, const kernel::RankingGoal& goal,
                                          std::uint64_t limit, const kernel::Party& party) const override {
    return kernel::informative_comparisons(graph, goal, limit, party);
  }
};

}  // namespace

const Proposer& kernel_proposer() {
  static const KernelProposer proposer;
  return proposer;
}

kernel::Party standpoint(std::string_view identity, const std::vector<Sense>& senses) {
  std::vector<std::string> names;
  names.reserve(senses.size());
  for (Sense s : senses) names.emplace_back(lower_name(s));
  return kernel::Party::judge_of(std::string(identity), std::move(names));  // sorts, drops repeats
}

Desk::Desk() : name_(fmt::format("desk{}", g_minted.fetch_add(1))) {}

void Desk::register_judge(Judge judge) {
  judge.concurrency = std::min(judge.concurrency, kMostConcurrency);
  std::string id = judge.id;
  judges.insert_or_assign(std::move(id), std::move(judge));
}

std::vector<Lease> Desk::register_afresh(Judge judge) {
  std::vector<std::string> held;
  for (const auto& [id, out] : leases)
    if (out.first.judge == judge.id) held.push_back(id);  // the map keeps them by ascending id
  register_judge(std::move(judge));
  std::vector<Lease> taken;
  for (const auto& id : held)
    if (auto lease = release(id)) taken.push_back(std::move(*lease));
  return taken;
}

std::optional<Lease> Desk::release(std::string_view id) {
  auto it = leases.find(id);
  if (it == leases.end()) return std::nullopt;
  Lease lease = std::move(it->second.first);
  leases.erase(it);
  return lease;
}

bool Desk::holds(std::string_view a, std::string_view b) const {
  return std::any_of(leases.begin(), leases.end(), [&](const auto& entry) {
    const Lease& l = entry.second.first;
    return (l.left == a && l.right == b) || (l.left == b && l.right == a);
  });
}

std::optional<Lease> Desk::hand_out(const kernel::PreferenceGraph& graph, const kernel::RankingGoal& goal,
                                    std::string_view judge, std::string_view criterion,
                                    std::uint32_t criterion_version, const std::vector<Sense>& senses,
                                    const Proposer& proposer) {
  auto found = judges.find(judge);
  if (found == judges.end()) return std::nullopt;
  const Judge& holder = found->second;
  const auto own = static_cast<std::uint64_t>(std::count_if(
      leases.begin(), leases.end(), [&](const auto& entry) { return entry.second.first.judge == judge; }));
  if (own >= holder.concurrency) return std::nullopt;

  const std::uint64_t look_ahead = 4 + 4 * static_cast<std::uint64_t>(leases.size());
  const auto proposals = proposer.propose(graph, goal, look_ahead, standpoint(holder.identity, senses));

  const kernel::Comparison* chosen = nullptr;
  std::size_t chosen_load = 0;
  for (const auto& p : proposals) {
    const std::string_view a = p.left.view();
    const std::string_view b = p.right.view();
    if (holds(a, b)) continue;
    const auto load = static_cast<std::size_t>(std::count_if(leases.begin(), leases.end(), [&](const auto& entry) {
      const Lease& l = entry.second.first;
      return l.left == a || l.right == a || l.left == b || l.right == b;
    }));
    if (!chosen || load < chosen_load) {
      chosen = &p;
      chosen_load = load;
    }
  }
  if (!chosen) return std::nullopt;

  ++counter_;
  Lease lease;
  lease.id = fmt::format("{}-L{:06}", name_, counter_);
  lease.left = chosen->left.text();
  lease.right = chosen->right.text();
  lease.criterion = std::string(criterion);
  lease.criterion_version = criterion_version;
  lease.slice = senses;
  lease.judge = std::string(judge);
  lease.judged_as = holder.identity;
  lease.expected_gain = chosen->expected_gain;
  const Purpose purpose =
      chosen->reason == kernel::ComparisonReason::RESOLVE_CONFLICT ? Purpose::Resolve : Purpose::Inform;
  leases.emplace(lease.id, std::pair{lease, purpose});
  return lease;
}

}  // namespace parimonde::comparators
