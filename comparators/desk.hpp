// A desk: the host's scheduler for one (decision, evidence layer). It knows the judges
// that came to it and the leases it has handed out and not taken back, and hands each
// judge the least busy of the kernel's most informative pairs. A plain value: no clock, no
// I/O and no lock of its own; its owner serialises every call (hosting's "desks" lock) and
// edits the two maps itself when a verdict comes in.
#pragma once

#include <atomic>
#include <cstdint>
#include <map>
#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "comparators/judge.hpp"
#include "kernel/conflict.hpp"
#include "kernel/elicit.hpp"
#include "kernel/graph.hpp"
#include "kernel/ranking.hpp"

namespace parimonde::comparators {

// Why a pair was handed out: a verdict on an `Inform` lease can be a cross-check, one on a
// `Resolve` lease (the kernel asked to settle a conflict) never is.
enum class Purpose : std::uint8_t { Inform, Resolve };

// What a desk asks of the kernel. The program's is the kernel itself; tests script it.
class Proposer {
 public:
  virtual ~Proposer() = default;
  virtual std::vector<kernel::Comparison> propose(const kernel::PreferenceGraph& graph,
                                                  const kernel::RankingGoal& goal, std::uint64_t limit,
                                                  const kernel::Party& party) const = 0;
};

// `kernel::informative_comparisons`.
const Proposer& kernel_proposer();

// The most a judge may hold at one desk at once, whatever it asked for.
inline constexpr std::uint64_t kMostConcurrency = 16;

class Desk {
 public:
  // A new desk named "desk" and the next number of the process (desk0, desk1, ...).
  Desk();

  const std::string& name() const { return name_; }
  std::uint64_t counter() const { return counter_; }

  // Stores the judge under its id, its concurrency capped at 16, replacing an earlier
  // record of that id; leases already out stay out.
  void register_judge(Judge judge);
  // Registers the judge as `register_judge` does and takes back every lease it holds here,
  // answering them by ascending id.
  std::vector<Lease> register_afresh(Judge judge);
  // Takes back the lease of that id; nothing when it is not out.
  std::optional<Lease> release(std::string_view id);
  // Whether a lease is out on the pair, in either order.
  bool holds(std::string_view a, std::string_view b) const;

  // The next pair for the judge `judge` on the layer's graph, recorded as a lease out; nothing
  // for a judge not registered here, one already at its concurrency, or when every proposal
  // is held. `senses` is what the judge asked with: the lease keeps it as given.
  std::optional<Lease> hand_out(const kernel::PreferenceGraph& graph, const kernel::RankingGoal& goal,
                                std::string_view judge, std::string_view criterion,
                                std::uint32_t criterion_version, const std::vector<Sense>& senses,
                                const Proposer& proposer = kernel_proposer());

  // Open to the owner: it removes an answered lease itself and reads the judge's kind.
  std::map<std::string, std::pair<Lease, Purpose>, std::less<>> leases;
  std::map<std::string, Judge, std::less<>> judges;

 private:
  std::string name_;
  std::uint64_t counter_ = 0;
};

// The standpoint the kernel is asked from: the judge's identity and the lower-case names of
// its senses, sorted by byte order with repeats removed.
kernel::Party standpoint(std::string_view identity, const std::vector<Sense>& senses);

}  // namespace parimonde::comparators
