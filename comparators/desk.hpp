// A desk: the host's scheduler for one (decision, evidence layer). It knows the judges
// that came to it and the leases it has handed out and not taken back, and hands each
// judge the least busy of the kernel's most informative pairs. A plain value: no clock, no
// I/O and no lock of its own; its owner serialises every call (hosting's "desks" lock) and
// edits the two maps itself when a verdict comes in. Only a `Search` runs outside it.
#pragma once

#include <atomic>
#include <cstdint>
#include <map>
#include <memory>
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

// A graph that never changes while anyone holds it, so that a search can read it unlocked.
using SharedGraph = std::shared_ptr<const kernel::PreferenceGraph>;
// What the owner says of a desk's graphs: two given with equal stamps are the same graph.
// The list kept of a search holds its stamp, not its graph, so that a graph nobody searches
// any more can grow in place.
using Stamp = std::pair<std::int64_t, std::int64_t>;

struct Searched;

// The kernel's search a hand-out needs, taken under the owner's lock and run outside it, so
// that asks at one desk search side by side instead of one after another.
struct Search {
  SharedGraph graph;  // let go of once searched
  Stamp stamp;
  kernel::RankingGoal goal;
  std::uint64_t limit = 0;
  kernel::Party party;
  // Whether the party's own conflicts lead the list; without them it is any party's.
  bool own_conflicts = false;

  Searched run() const;  // `kernel::informative_comparisons`
};

struct Searched {
  Search asked;
  std::vector<kernel::Comparison> proposals;
};

// How often an owner lets its locks go for a search before it searches under them: a verdict
// landing meanwhile grows the graph, and a search of the older one settles nothing.
inline constexpr int kSearchesUnlocked = 4;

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

  // The lease `hand_out` would give on `*graph` with the kernel, exactly. The kernel's list for
  // a hand-out on a graph of the same stamp is kept and read again wherever it settles the
  // answer; otherwise the kernel is asked here, a little further ahead than needed, for the
  // asks to come. `found` (from `search_for`) is kept first when it is of this graph.
  std::optional<Lease> hand_out(const SharedGraph& graph, Stamp stamp,
                                const kernel::RankingGoal& goal, std::string_view judge,
                                std::string_view criterion, std::uint32_t criterion_version,
                                const std::vector<Sense>& senses,
                                std::optional<Searched> found = std::nullopt);
  // The search the hand-out over the shared graph would make now; none when it would make
  // none (the kept list settles it, or no lease can go out).
  std::optional<Search> search_for(const SharedGraph& graph, Stamp stamp,
                                   const kernel::RankingGoal& goal, std::string_view judge,
                                   const std::vector<Sense>& senses) const;

  // Open to the owner: it removes an answered lease itself and reads the judge's kind.
  std::map<std::string, std::pair<Lease, Purpose>, std::less<>> leases;
  std::map<std::string, Judge, std::less<>> judges;

 private:
  // The judge's record when it may take one more lease here.
  const Judge* may_take(std::string_view judge) const;
  Search search_of(const SharedGraph& graph, Stamp stamp, const kernel::RankingGoal& goal,
                   const Judge& holder, const std::vector<Sense>& senses,
                   std::uint64_t ahead) const;
  Lease issue(const kernel::Comparison& chosen, const Judge& holder, std::string_view criterion,
              std::uint32_t criterion_version, const std::vector<Sense>& senses);

  std::string name_;
  std::uint64_t counter_ = 0;
  std::optional<Searched> kept_;  // the last list searched over a shared graph, not the graph
};

// The standpoint the kernel is asked from: the judge's identity and the lower-case names of
// its senses, sorted by byte order with repeats removed.
kernel::Party standpoint(std::string_view identity, const std::vector<Sense>& senses);

}  // namespace parimonde::comparators
