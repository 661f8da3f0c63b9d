// The first pairs, in a key's order, among all pairs drawn from one or two sets of
// candidates: what the next-question searches need once a whole class of pairs shares
// everything of its key but the pair hash and the two indices.
//
// A set of thousands of candidates nobody has judged makes millions of such pairs; the
// hashes are not worked out pair by pair there. FNV-1a only ever XORs a byte into the low
// eight bits of its state, and those depend on nothing above them, so the hash of (lo, hi)
// is t(lo) + E_hi[head(lo) mod 256]: t depends on lo (and the length of hi's id), the
// table E_hi of 256 values on hi alone. With the lower candidates of each of the 256 low
// bytes kept by t in slots of its top bits, whether hi makes a hash under a bound with any
// of them is told by one slot per low byte, instead of one hash per candidate; candidates
// of each id length meet the others through tables of their own. Either way the answer is
// the same as hashing every pair.
#pragma once

#include <compare>
#include <cstdint>
#include <memory>
#include <mutex>
#include <optional>
#include <span>
#include <string_view>
#include <vector>

#include "kernel/graph.hpp"
#include "kernel/ids.hpp"
#include "kernel/pairs.hpp"

namespace parimonde::kernel {

// The number of unordered pairs of `items`, worked out without overflow at any count that
// has that many pairs.
inline std::uint64_t pair_count(std::uint64_t items) {
  if (items < 2) return 0;
  return items % 2 == 0 ? items / 2 * (items - 1) : (items - 1) / 2 * items;
}

struct HashedPair {
  std::uint64_t hash = 0;
  Index lo = 0;
  Index hi = 0;
  friend auto operator<=>(const HashedPair&, const HashedPair&) = default;
};

// What the pair hashes of a graph's candidates decide before any answer: each id's part of
// the hash, and every pair of all the candidates whose hash is below some value, skipped or
// not. Kept with the graph (`PreferenceGraph::candidate_pairs`), so that after an answer a
// large set's first pairs are read from those instead of searched for again; the value is
// raised, and the pairs searched for once more, only when a set's first pairs lie past it.
class CandidatePairs {
 public:
  // Every pair whose hash is below `below`, ascending by (hash, lo, hi).
  struct Below {
    std::uint64_t below = 0;
    std::vector<HashedPair> pairs;
  };

  explicit CandidatePairs(const std::vector<CandidateId>& ids);
  // The FNV-1a state after each id and its separator.
  const std::vector<std::uint64_t>& heads() const { return heads_; }
  // The pairs below the highest value yet, if any.
  std::shared_ptr<const Below> known() const;
  // The pairs below `below` or a higher value, made by `make(below)` when none is known.
  template <class Make>
  std::shared_ptr<const Below> at_least(std::uint64_t below, Make&& make) const {
    std::lock_guard lock(known_->mutex);
    if (!known_->below || known_->below->below < below)
      known_->below = std::make_shared<const Below>(make(below));
    return known_->below;
  }

 private:
  struct Known {
    std::mutex mutex;
    std::shared_ptr<const Below> below;
  };
  std::vector<std::uint64_t> heads_;
  std::unique_ptr<Known> known_ = std::make_unique<Known>();
};

// The pair hash of two candidates of a graph, with the part over the lower id and its
// separator worked out once per candidate, and kept with the graph.
class PairHasher {
 public:
  explicit PairHasher(const PreferenceGraph& g);
  std::uint64_t operator()(Index lo, Index hi) const;
  // The state after the lower id and its separator.
  std::uint64_t head(Index lo) const { return heads_[lo]; }
  std::string_view id(Index i) const { return g_.candidates()[i].view(); }
  std::size_t length(Index i) const { return id(i).size(); }
  std::size_t size() const { return g_.size(); }
  // The hash from the state `from`, over the id at hi and its separator.
  std::uint64_t from(std::uint64_t from, Index hi) const;
  const CandidatePairs& kept() const { return kept_; }

 private:
  const PreferenceGraph& g_;
  const CandidatePairs& kept_;
  const std::uint64_t* heads_;
};

struct IndexedPair {
  Index lo = 0;
  Index hi = 0;
  friend auto operator<=>(const IndexedPair&, const IndexedPair&) = default;
};

// The pairs (lo < hi) of one member of `p` and one of `q`, or with `q` empty the pairs of
// two members of `p`, that `skipped` does not hold: at most `limit` of them, those
// smallest by (hash, lo, hi) and below `bound` when one is given, ascending, into `out`.
// `p` and `q` are ascending and share no candidate. Large sets are answered from the pairs
// the hasher keeps wherever those hold the answer; sets of many thousands are searched by
// up to `threads` threads, all done before it returns.
void lowest_hashed_pairs(const PairHasher& hasher, std::span<const Index> p,
                         std::span<const Index> q, const PairSet& skipped, std::uint64_t limit,
                         const std::optional<HashedPair>& bound, std::vector<HashedPair>& out,
                         std::size_t threads = 1);

// The same for the order (lo, hi).
void lowest_indexed_pairs(std::span<const Index> p, std::span<const Index> q,
                          const PairSet& skipped, std::uint64_t limit,
                          const std::optional<IndexedPair>& bound, std::vector<IndexedPair>& out);

// The ways of working out the tables and telling which of them a candidate need search,
// each giving the same answers: one value at a time, and eight an instruction (AVX-512).
enum class Filtering : std::uint8_t { Portable, Wide };
// Whether the processor has the way (asked once).
bool can_filter(Filtering way);
Filtering best_filtering();

// The smallest hashes by tables, for tests that hold them against hashing every pair: the
// same answer as lowest_hashed_pairs, whatever the sizes, the ids' lengths, the threads
// (as many as given, whatever the sizes) and the way, which the processor must have.
void lowest_hashed_pairs_by_tables(const PairHasher& hasher, std::span<const Index> p,
                                   std::span<const Index> q, const PairSet& skipped,
                                   std::uint64_t limit, const std::optional<HashedPair>& bound,
                                   std::vector<HashedPair>& out, std::size_t threads = 1,
                                   Filtering way = best_filtering());

}  // namespace parimonde::kernel
