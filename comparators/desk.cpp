#include "comparators/desk.hpp"

#include <algorithm>
#include <set>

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

namespace {

std::uint64_t look_ahead(std::size_t out) { return 4 + 4 * static_cast<std::uint64_t>(out); }

// A search over a shared graph looks this much further ahead than its own hand-out needs (eight
// more leases' worth), so that the asks coming on the same graph find their answer in its list.
constexpr std::uint64_t kFurther = 32;

using Pair = std::pair<std::string_view, std::string_view>;

Pair ordered(std::string_view a, std::string_view b) { return a < b ? Pair{a, b} : Pair{b, a}; }

// What the leases out touch: how many of them name each candidate, and the pairs held.
struct Busy {
  std::map<std::string_view, std::size_t, std::less<>> named;
  std::set<Pair> held;  // the smaller id first

  explicit Busy(const decltype(Desk::leases)& leases) {
    for (const auto& [id, out] : leases) {
      const Lease& l = out.first;
      ++named[l.left];
      ++named[l.right];
      held.insert(ordered(l.left, l.right));
    }
  }
  std::size_t of(std::string_view c) const {
    const auto it = named.find(c);
    return it == named.end() ? 0 : it->second;
  }
};

struct Choice {
  const kernel::Comparison* chosen = nullptr;
  bool settled = true;  // whether a longer list could not change it
};

// The least busy unheld proposal among the first `ahead` of a list the kernel gave for
// `limit`, the earliest among equals. Lists are prefixes of longer ones, so a list shorter
// than `ahead` settles it only when it ends before its limit or has one nothing can beat.
Choice choose(const std::vector<kernel::Comparison>& list, std::uint64_t limit, std::uint64_t ahead,
              const Busy& busy) {
  Choice c;
  std::size_t chosen_load = 0;
  const auto n = static_cast<std::size_t>(std::min<std::uint64_t>(list.size(), ahead));
  for (std::size_t k = 0; k < n; ++k) {
    const kernel::Comparison& p = list[k];
    const std::string_view a = p.left.view();
    const std::string_view b = p.right.view();
    if (busy.held.contains(ordered(a, b))) continue;
    // No lease names both, or it would hold the pair.
    const std::size_t load = busy.of(a) + busy.of(b);
    if (!c.chosen || load < chosen_load) {
      c.chosen = &p;
      chosen_load = load;
      if (load == 0) return c;
    }
  }
  c.settled = limit >= ahead || list.size() < limit;
  return c;
}

bool same_list(const Search& x, const Search& y) {
  return x.stamp == y.stamp && x.goal == y.goal && x.own_conflicts == y.own_conflicts &&
         (!x.own_conflicts || x.party == y.party);
}

}  // namespace

Searched Search::run() const {
  Searched found{*this, kernel::informative_comparisons(*graph, goal, limit, party)};
  found.asked.graph.reset();
  return found;
}

const Judge* Desk::may_take(std::string_view judge) const {
  const auto found = judges.find(judge);
  if (found == judges.end()) return nullptr;
  const auto own = static_cast<std::uint64_t>(
      std::count_if(leases.begin(), leases.end(),
                    [&](const auto& entry) { return entry.second.first.judge == judge; }));
  return own < found->second.concurrency ? &found->second : nullptr;
}

Search Desk::search_of(const SharedGraph& graph, Stamp stamp, const kernel::RankingGoal& goal,
                       const Judge& holder, const std::vector<Sense>& senses,
                       std::uint64_t ahead) const {
  Search s{graph, stamp, goal, ahead + kFurther, standpoint(holder.identity, senses), false};
  // The kernel puts the party's own conflicts first (never for explore); without any, the
  // list is the goal's search alone, whoever asks.
  if (goal.kind != kernel::RankingGoal::Kind::Explore) {
    const auto& parties = graph->conflict_parties();
    s.own_conflicts =
        std::any_of(parties.begin(), parties.end(),
                    [&](const kernel::ConflictParties& cp) { return cp.find(s.party) != nullptr; });
  }
  return s;
}

std::optional<Lease> Desk::hand_out(const kernel::PreferenceGraph& graph,
                                    const kernel::RankingGoal& goal, std::string_view judge,
                                    std::string_view criterion, std::uint32_t criterion_version,
                                    const std::vector<Sense>& senses, const Proposer& proposer) {
  const Judge* holder = may_take(judge);
  if (!holder) return std::nullopt;
  const std::uint64_t ahead = look_ahead(leases.size());
  const auto proposals = proposer.propose(graph, goal, ahead, standpoint(holder->identity, senses));
  const Choice c = choose(proposals, ahead, ahead, Busy(leases));
  if (!c.chosen) return std::nullopt;
  return issue(*c.chosen, *holder, criterion, criterion_version, senses);
}

std::optional<Search> Desk::search_for(const SharedGraph& graph, Stamp stamp,
                                       const kernel::RankingGoal& goal, std::string_view judge,
                                       const std::vector<Sense>& senses) const {
  const Judge* holder = may_take(judge);
  if (!holder) return std::nullopt;
  const std::uint64_t ahead = look_ahead(leases.size());
  Search wanted = search_of(graph, stamp, goal, *holder, senses, ahead);
  if (kept_ && same_list(kept_->asked, wanted) &&
      choose(kept_->proposals, kept_->asked.limit, ahead, Busy(leases)).settled)
    return std::nullopt;
  return wanted;
}

std::optional<Lease> Desk::hand_out(const SharedGraph& graph, Stamp stamp,
                                    const kernel::RankingGoal& goal, std::string_view judge,
                                    std::string_view criterion, std::uint32_t criterion_version,
                                    const std::vector<Sense>& senses,
                                    std::optional<Searched> found) {
  const Judge* holder = may_take(judge);
  if (!holder) return std::nullopt;
  const std::uint64_t ahead = look_ahead(leases.size());
  const Search wanted = search_of(graph, stamp, goal, *holder, senses, ahead);
  if (found && same_list(found->asked, wanted) &&
      (!kept_ || !same_list(kept_->asked, wanted) || kept_->asked.limit < found->asked.limit))
    kept_ = std::move(*found);
  const Busy busy(leases);
  Choice c;
  if (kept_ && same_list(kept_->asked, wanted))
    c = choose(kept_->proposals, kept_->asked.limit, ahead, busy);
  if (!kept_ || !same_list(kept_->asked, wanted) || !c.settled) {
    kept_ = wanted.run();
    c = choose(kept_->proposals, kept_->asked.limit, ahead, busy);
  }
  if (!c.chosen) return std::nullopt;
  return issue(*c.chosen, *holder, criterion, criterion_version, senses);
}

Lease Desk::issue(const kernel::Comparison& chosen, const Judge& holder, std::string_view criterion,
                  std::uint32_t criterion_version, const std::vector<Sense>& senses) {
  ++counter_;
  Lease lease;
  lease.id = fmt::format("{}-L{:06}", name_, counter_);
  lease.left = chosen.left.text();
  lease.right = chosen.right.text();
  lease.criterion = std::string(criterion);
  lease.criterion_version = criterion_version;
  lease.slice = senses;
  lease.judge = holder.id;
  lease.judged_as = holder.identity;
  lease.expected_gain = chosen.expected_gain;
  const Purpose purpose = chosen.reason == kernel::ComparisonReason::RESOLVE_CONFLICT
                              ? Purpose::Resolve
                              : Purpose::Inform;
  leases.emplace(lease.id, std::pair{lease, purpose});
  return lease;
}

}  // namespace parimonde::comparators
