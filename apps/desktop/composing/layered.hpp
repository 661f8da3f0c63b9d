// The layered view: what each evidence layer of one decision says on its own, the pairs
// on which the layers trade off, and what the decision's stated rule makes of each.
//
// `gather` reads what the view needs from the store under the caller's lock;
// `compose_view` makes one standing per layer from it, without the lock, and `scan` walks
// every pair of the active candidates across the layers.
// Nothing is averaged into one ranking: each layer keeps the kernel's ranking of its own
// graph.
//
// JSON, compact, keys in this order:
//   Layered       {"policy", "stated", "candidates", "layers", "disagreements", "dominated",
//                  "compared", "cancelled", "unplaceable"}
//   LayerStanding {"layer", "senses", "ranking", "answers", "judges", "judge_names",
//                  "addressable"}, its ranking's rows naming members by their places in
//                  "candidates" (decisions/ranking_json.hpp)
//   Split         {"left", "right", "said", "dominance": "TRADE_OFF", "composed"}
//   LayerSaid     {"layer", "verdict", "for_left", "for_right", "level", "declined",
//                  "inferred"}
#pragma once

#include <cstdint>
#include <map>
#include <optional>
#include <set>
#include <span>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "apps/desktop/core/app_state.hpp"
#include "apps/desktop/decisions/error.hpp"
#include "comparators/compose.hpp"
#include "kernel/ranking.hpp"
#include "kernel/retired.hpp"
#include "store/store.hpp"
#include "support/json_write.hpp"

namespace parimonde::desktop::composing {

using comparators::Sense;
using comparators::Verdict;
using comparators::compose::Composed;
using comparators::compose::Policy;
using decisions::Result;
using kernel::CandidateId;

struct LayerStanding {
  std::string layer;
  std::vector<Sense> senses;  // empty for "everything" and for a layer no sense names
  kernel::Ranking ranking;
  std::uint64_t answers = 0;  // not retired, skips included
  std::uint64_t judges = 0;
  std::vector<std::string> judge_names;  // distinct, byte order; the owner is ""
  bool addressable = false;              // exactly one sense
};

// What one layer said about one pair.
struct LayerSaid {
  std::string layer;
  Verdict verdict = Verdict::Skip;
  std::uint64_t for_left = 0;
  std::uint64_t for_right = 0;
  std::uint64_t level = 0;
  std::uint64_t declined = 0;  // skipped, or preferred a candidate of neither side
  bool inferred = false;       // nobody answered: the verdict is the layer graph's
  friend bool operator==(const LayerSaid&, const LayerSaid&) = default;
};

// A pair on which at least one layer prefers each side.
struct Split {
  CandidateId left;  // the earlier of the two in the active order
  CandidateId right;
  std::vector<LayerSaid> said;  // every placeable layer, in name order
  Composed composed;
  friend bool operator==(const Split&, const Split&) = default;
};

struct Layered {
  Policy policy;        // unanimous unless a stored rule reads
  bool stated = false;  // a stored rule was read
  std::vector<CandidateId> candidates;  // the active ones, by id: what every layer ranks
  std::vector<LayerStanding> layers;
  std::vector<Split> disagreements;
  std::vector<CandidateId> dominated;  // byte order
  std::uint64_t compared = 0;
  std::uint64_t cancelled = 0;
  std::uint64_t unplaceable = 0;  // answers in layers a word of whose name is not a sense
};

void write(support::json::Writer& w, const Layered& layered);
std::string json_text(const Layered& layered);

// A judge's latest verdict on a pair, for (smaller id, larger id).
struct Answer {
  std::string judge;
  Verdict verdict = Verdict::Skip;
};

using PairKey = std::pair<CandidateId, CandidateId>;

// One layer as the scan reads it.
struct Desk {
  std::string layer;
  kernel::PreferenceGraph graph;
  std::vector<Sense> senses;
  std::map<PairKey, std::vector<Answer>> answers;  // one entry per judge
  bool placeable = false;  // "everything", or every word of the name is a sense
};

struct Scanned {
  std::vector<Split> disagreements;
  std::set<CandidateId> beaten;
  std::uint64_t compared = 0;
  std::uint64_t cancelled = 0;
};

// Every pair (ids[i], ids[j]) with i < j, across the placeable desks.
Scanned scan(const Policy& policy, std::span<const CandidateId> ids, std::span<const Desk> desks);

// What the view is made from, read from the store in one hold of its lock.
struct Gathered {
  std::optional<std::string> rule;  // the stored composition text
  kernel::RankingGoal goal;
  std::vector<CandidateId> active;  // unarchived, by id
  kernel::Retired retired;
  std::vector<kernel::PreferenceEvent> events;  // in recording order
};

// The caller holds the store's lock.
Result<Gathered> gather(store::Store& store, std::string_view decision);
// Pure: needs no lock. A stored rule that does not read composes unanimously, not stated.
Result<Layered> compose_view(const Gathered& gathered);
// The decision's layered view; the caller holds the store's lock.
Result<Layered> read(store::Store& store, std::string_view decision);

// The decision's layered view, gathered under the lock and composed after its release.
Result<Layered> layered_view(GuardedStore& store, std::string_view decision);
// States `policy` for the decision as one step of its history (the bare unanimous rule
// clears the stored one) and answers the view composed under it, gathered in the same
// hold of the lock as the commit. A view that cannot be read after the commit is the
// answer; the rule stays.
Result<Layered> set_composition(GuardedStore& store, std::string_view decision,
                                const Policy& policy);

}  // namespace parimonde::desktop::composing
