// Informative comparisons: which pairs of candidates are worth asking about next.
//
// `informative_comparisons` reads one built graph and returns at most `limit` proposed
// pairs, best first. It keeps nothing between calls but what the graph keeps of its own
// candidates (their first pairs by hash), reads no clock and draws no random numbers:
// every ordering is a total order on unique keys whose last ties are broken by the pair
// hash of the two ids, so two machines holding the same graph and asking with the same
// goal, limit and party get the same list in the same order, whatever order the pairs
// were examined in. On a graph of hundreds of components or more, the rank_all
// search (and the shortlist's wide one) shares its pairs out among a few threads of its
// own, which end before it returns.
//
// For every goal but explore, the asking party's own contradicting judgements come first
// (RESOLVE_CONFLICT); the goal's search fills the places left. Skipped pairs are never
// proposed to settle a conflict, and in the goal searches they stand behind every pair
// nobody skipped.
#pragma once

#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "kernel/bitset.hpp"
#include "kernel/conflict.hpp"
#include "kernel/graph.hpp"
#include "kernel/ids.hpp"
#include "kernel/pairs.hpp"
#include "kernel/ranking.hpp"
#include "support/json_write.hpp"

namespace parimonde::kernel {

enum class ComparisonReason : std::uint8_t {
  RESOLVE_CONFLICT,
  NARROW_TOP,
  SHORTLIST_BOUNDARY,
  MAXIMIZE_INFERENCE,
  UNEXPLORED,
  CROSS_CHECK,  // built by the caller for a cross-check question, never proposed here
};

std::string_view token(ComparisonReason r);  // "RESOLVE_CONFLICT", ...

// One proposed question. `left` is always the byte-wise smaller id: the order says
// nothing about preference. `expected_gain` is the smaller of the two numbers of
// component pairs that either answer would newly order; 0 for RESOLVE_CONFLICT and
// CROSS_CHECK.
struct Comparison {
  CandidateId left;
  CandidateId right;
  ComparisonReason reason = ComparisonReason::MAXIMIZE_INFERENCE;
  std::uint64_t expected_gain = 0;

  friend bool operator==(const Comparison&, const Comparison&) = default;
};

// {"left","right","reason","expected_gain"}; an absent comparison is null.
void write(support::json::Writer& w, const Comparison& c);
void write(support::json::Writer& w, const std::optional<Comparison>& c);
std::string json_text(const std::optional<Comparison>& c);

// Keeps the `limit` smallest keys offered, ascending. Offering the same keys in any order
// gives the same entries. An offer that cannot enter costs one key comparison; one that
// enters a bisection and one shift. `Key` needs a strict weak order (operator<); the two
// indices travel beside the key and take no part in the comparison.
template <class Key>
class Best {
 public:
  struct Entry {
    Key key;
    Index lo;
    Index hi;
  };

  // `expected` bounds the memory reserved up front (the number of possible offers), so a
  // usual search allocates nothing per offer; the reservation is capped so that a huge
  // limit over thousands of components cannot claim memory it will never fill.
  explicit Best(std::uint64_t limit, std::uint64_t expected = 0) : limit_(limit) {
    constexpr std::uint64_t kMostReserved = 4096;
    entries_.reserve(static_cast<std::size_t>(std::min({limit, expected, kMostReserved})));
  }

  void offer(const Key& key, Index lo, Index hi) {
    if (entries_.size() >= limit_) {
      if (limit_ == 0 || !(key < entries_.back().key)) return;
      entries_.pop_back();
    }
    auto at = std::lower_bound(entries_.begin(), entries_.end(), key,
                               [](const Entry& e, const Key& k) { return e.key < k; });
    entries_.insert(at, Entry{key, lo, hi});
  }

  std::uint64_t limit() const { return limit_; }
  // The largest kept entry once the list is full: a key must be smaller to enter.
  const Entry* last_if_full() const {
    return entries_.size() >= limit_ && !entries_.empty() ? &entries_.back() : nullptr;
  }
  const std::vector<Entry>& entries() const { return entries_; }

 private:
  std::uint64_t limit_;
  std::vector<Entry> entries_;
};

// The number of ordered component pairs (x, y), x being `a` or above it and y being `b`
// or below it, that are incomparable: what an answer preferring `a` to `b` would newly
// order. At least 1 when a and b are incomparable. Counted a 64-bit word at a time.
std::uint64_t directional_gain(const PreferenceGraph& graph, Index a, Index b);

// The same count as `directional_gain`, for many pairs of one graph: it walks whichever
// of the two cones holds fewer components. The graph must outlive the counter.
class GainCounter {
 public:
  explicit GainCounter(const PreferenceGraph& graph);
  GainCounter(const GainCounter&) = delete;
  GainCounter& operator=(const GainCounter&) = delete;

  std::uint64_t gain(Index a, Index b) const;
  // Never below gain(a, b): the number of pairs of the two cones.
  std::uint64_t bound(Index a, Index b) const { return up_count_[a] * down_count_[b]; }
  // The components at or above a, and at or below a.
  std::uint64_t up_count(Index a) const { return up_count_[a]; }
  std::uint64_t down_count(Index a) const { return down_count_[a]; }
  // Row a: a and every component above it, for the components with rows (those that take
  // part in some relation, see Reachability).
  const BitMatrix& up() const { return up_; }
  // a and every component above it, as a row of bits; a must have rows.
  std::span<const std::uint64_t> up_row(Index a) const { return up_.row(a); }

 private:
  const PreferenceGraph& graph_;
  const BitMatrix& up_;  // row a: a and every component above it
  std::vector<std::uint64_t> up_count_;
  std::vector<std::uint64_t> down_count_;
};

// The candidate pair that stands for two different components: among every pair of one
// member of each, the smallest by (skipped by some party, lo, hi).
struct RepresentativePair {
  Index lo = 0;
  Index hi = 0;
  bool skipped = false;

  friend bool operator==(const RepresentativePair&, const RepresentativePair&) = default;
};
RepresentativePair representative_pair(const PreferenceGraph& graph, Index x, Index y);

// At most `limit` comparisons, best first: the conflict phase for `party` (not for
// explore), then the goal's search with the places left. Never fails.
std::vector<Comparison> informative_comparisons(const PreferenceGraph& graph,
                                                const RankingGoal& goal, std::uint64_t limit,
                                                const Party& party);

}  // namespace parimonde::kernel
