// Ranking: a built graph laid out in bands of positions for the decision's goal.
//
// `rank` is pure and never fails: components whose possible positions overlap one after
// another share a band, and the status says how far the judgements settle what the goal
// asks. A `Ranking` owns its data and keeps no reference to the graph it came from.
//
// JSON: the goal is {"goal":"pick_one"}, {"goal":"shortlist","k":3}, {"goal":"rank_all"}
// or {"goal":"explore"}; a ranking is {"goal","status","rows","stats","conflicts"},
// written compactly as the value of its holder's "ranking" member.
#pragma once

#include <cstdint>
#include <functional>
#include <string>
#include <string_view>
#include <vector>

#include "kernel/conflict.hpp"
#include "kernel/graph.hpp"
#include "kernel/ids.hpp"
#include "support/json.hpp"
#include "support/json_write.hpp"

namespace parimonde::kernel {

// What the ranking is for. `k` belongs to Shortlist only and may be 0 or exceed the
// number of candidates.
struct RankingGoal {
  enum class Kind : std::uint8_t { PickOne, Shortlist, RankAll, Explore };

  Kind kind = Kind::RankAll;
  std::uint64_t k = 0;

  static RankingGoal pick_one() { return {Kind::PickOne, 0}; }
  static RankingGoal shortlist(std::uint64_t k) { return {Kind::Shortlist, k}; }
  static RankingGoal rank_all() { return {Kind::RankAll, 0}; }
  static RankingGoal explore() { return {Kind::Explore, 0}; }

  friend bool operator==(const RankingGoal& a, const RankingGoal& b) {
    return a.kind == b.kind && (a.kind != Kind::Shortlist || a.k == b.k);
  }
};

std::string_view token(RankingGoal::Kind k);  // "pick_one", "shortlist", "rank_all", "explore"

void write(support::json::Writer& w, const RankingGoal& goal);
std::string json_text(const RankingGoal& goal);
// From a parsed value: the tag "goal" anywhere, "k" required for "shortlist" only, other
// keys ignored.
support::json::Result<RankingGoal> read_ranking_goal(const support::json::Value& v);
// From a whole text: only white space may follow the value.
support::json::Result<RankingGoal> parse_ranking_goal(std::string_view text);

// The positions (1-based, inclusive) one component can occupy.
struct GroupBounds {
  std::uint64_t component = 0;
  std::uint64_t from = 0;            // its above_count + 1
  std::uint64_t to = 0;              // n - its below_count
  std::uint64_t size = 0;            // its number of candidates
  std::uint64_t representative = 0;  // its smallest candidate index

  friend bool operator==(const GroupBounds&, const GroupBounds&) = default;
};

// One per component, ascending by (from, to, representative): a total order.
std::vector<GroupBounds> group_bounds(const PreferenceGraph& graph);

enum class RowKind : std::uint8_t { RESOLVED, TIED, UNRESOLVED, CONFLICTED };
std::string_view token(RowKind k);

// One band: `to - from + 1` members, ascending by id.
struct RankRow {
  std::vector<CandidateId> members;
  std::uint64_t from = 0;
  std::uint64_t to = 0;
  RowKind kind = RowKind::RESOLVED;

  friend bool operator==(const RankRow&, const RankRow&) = default;
};

// `k` belongs to TOP_K_RESOLVED only: the goal's shortlist length.
struct RankingStatus {
  enum class Kind : std::uint8_t {
    TOTAL_ORDER,
    PARTIAL_ORDER,
    TOP_K_RESOLVED,
    BEST_ONLY_RESOLVED,
    CYCLIC,
    INSUFFICIENT_INFORMATION,
  };

  Kind kind = Kind::TOTAL_ORDER;
  std::uint64_t k = 0;

  static RankingStatus of(Kind kind) { return {kind, 0}; }
  static RankingStatus top_k(std::uint64_t k) { return {Kind::TOP_K_RESOLVED, k}; }

  friend bool operator==(const RankingStatus& a, const RankingStatus& b) {
    return a.kind == b.kind && (a.kind != Kind::TOP_K_RESOLVED || a.k == b.k);
  }
};

std::string_view token(RankingStatus::Kind k);

using RankingStats = GraphStats;

struct Ranking {
  RankingGoal goal;
  RankingStatus status;
  std::vector<RankRow> rows;  // ascending by position, covering 1 to n
  RankingStats stats;
  std::vector<Conflict> conflicts;  // the graph's, in its order

  friend bool operator==(const Ranking&, const Ranking&) = default;
};

// Each row's members by their index in the graph, in the row's order.
using RankedIndices = std::vector<std::vector<Index>>;

// With `indices`, the members are given there by index instead, each row's `members` left
// empty: a holder that names them its own way copies no id (at a hundred thousand
// candidates the copies cost more than the rest of the ranking).
Ranking rank(const PreferenceGraph& graph, const RankingGoal& goal,
             RankedIndices* indices = nullptr);

// Callers outside the kernel name it ranking::rank(graph, goal).
namespace ranking {
using kernel::rank;
}  // namespace ranking

// The ranking object; the holder writes the key "ranking" before it. `member` writes a row's
// member where the holder names them its own way; by default each is its id.
using WriteMember = std::function<void(support::json::Writer&, const CandidateId&)>;
void write(support::json::Writer& w, const Ranking& ranking, const WriteMember& member = {});
// The same for a ranking whose members are in `indices`, each written by
// `member_at(w, index)`.
using WriteMemberAt = std::function<void(support::json::Writer&, Index)>;
void write_placed(support::json::Writer& w, const Ranking& ranking, const RankedIndices& indices,
                  const WriteMemberAt& member_at);
std::string json_text(const Ranking& ranking);

}  // namespace parimonde::kernel
