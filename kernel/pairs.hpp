// Candidate indices, pairs of them, and the ordered set of pairs the graph keeps.
//
// A candidate's index is its position in the graph's sorted candidate list; a pair is
// always (lower index, higher index). `PairSet` iterates in ascending (lo, hi) order and
// answers `contains` by a binary search within the run of pairs that share `lo`, without
// allocating.
#pragma once

#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <span>
#include <unordered_map>
#include <utility>
#include <vector>

#include "kernel/ids.hpp"

namespace parimonde::kernel {

using Index = std::uint32_t;
using IndexPair = std::pair<Index, Index>;
// Lookup from id to index; nothing iterates over it, so hashing never reaches a result.
using CandidateIndex = std::unordered_map<CandidateId, Index>;

class PairSet {
 public:
  PairSet() = default;
  // `n` is the number of candidates; `pairs` holds pairs below n in any order, repeats
  // allowed.
  PairSet(std::size_t n, std::vector<IndexPair> pairs);

  bool contains(Index lo, Index hi) const {
    if (lo + std::size_t{1} >= row_start_.size()) return false;
    auto first = pairs_.begin() + row_start_[lo];
    auto last = pairs_.begin() + row_start_[lo + 1];
    auto it =
        std::lower_bound(first, last, hi, [](const IndexPair& p, Index h) { return p.second < h; });
    return it != last && it->second == hi;
  }
  bool contains(const IndexPair& p) const { return contains(p.first, p.second); }

  std::size_t size() const { return pairs_.size(); }
  bool empty() const { return pairs_.empty(); }
  auto begin() const { return pairs_.begin(); }
  auto end() const { return pairs_.end(); }
  std::span<const IndexPair> items() const { return pairs_; }

  friend bool operator==(const PairSet& a, const PairSet& b) { return a.pairs_ == b.pairs_; }

 private:
  std::vector<IndexPair> pairs_;        // ascending, no repeats
  std::vector<std::size_t> row_start_;  // n + 1 offsets into pairs_, by lo
};

}  // namespace parimonde::kernel
