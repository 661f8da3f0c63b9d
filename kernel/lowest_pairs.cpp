#include "kernel/lowest_pairs.hpp"

#include <algorithm>
#include <array>
#include <atomic>
#include <bit>
#include <limits>
#include <tuple>
#include <utility>

#include "support/fnv.hpp"
#include "support/side_by_side.hpp"

namespace parimonde::kernel {

namespace {

constexpr char kSeparator[1] = {static_cast<char>(0xFF)};
constexpr std::uint64_t kPrime = support::kFnvPrime;
// The pairs of all candidates kept with a graph: at first about this many, so that a set of
// most of them finds its first few there after many answers and skips.
constexpr std::uint64_t kFirstKept = 256;
// No more than this many, for a set so much smaller than the candidates that its first pairs
// are rare among theirs: such a set is searched.
constexpr std::uint64_t kMostKept = 1 << 16;

// The `limit` smallest keys offered below an optional bound, ascending once it is gone. A
// long list is kept as a heap, sorted at the end, so that an offer costs a few steps rather
// than a shift of thousands.
template <class Key>
class Kept {
 public:
  Kept(std::uint64_t limit, const std::optional<Key>& bound, std::vector<Key>& out)
      : limit_(limit), heap_(limit > kSortedUpTo), bound_(bound), out_(out) {
    out_.clear();
  }
  Kept(const Kept&) = delete;
  Kept& operator=(const Kept&) = delete;
  ~Kept() {
    if (heap_) std::sort_heap(out_.begin(), out_.end());
  }
  // The key an offer must be below, if any.
  const Key* below() const {
    if (out_.size() >= limit_ && !out_.empty()) {
      const Key& last = heap_ ? out_.front() : out_.back();
      if (bound_ && *bound_ < last) return &*bound_;
      return &last;
    }
    return bound_ ? &*bound_ : nullptr;
  }
  bool full() const { return limit_ == 0 || out_.size() >= limit_; }
  std::uint64_t limit() const { return limit_; }
  std::optional<Key> bound() const {
    const Key* b = below();
    return b != nullptr ? std::optional<Key>(*b) : std::nullopt;
  }
  // Whether `key` could enter.
  bool admits(const Key& key) const {
    if (limit_ == 0) return false;
    const Key* b = below();
    return b == nullptr || key < *b;
  }
  void offer(const Key& key) {
    if (!admits(key)) return;
    if (heap_) {
      if (out_.size() >= limit_) {
        std::pop_heap(out_.begin(), out_.end());
        out_.pop_back();
      }
      out_.push_back(key);
      std::push_heap(out_.begin(), out_.end());
      return;
    }
    if (out_.size() >= limit_) out_.pop_back();
    out_.insert(std::lower_bound(out_.begin(), out_.end(), key), key);
  }

 private:
  static constexpr std::uint64_t kSortedUpTo = 64;
  std::uint64_t limit_;
  bool heap_;
  std::optional<Key> bound_;
  std::vector<Key>& out_;
};

// The candidates of one side by the low byte of their head, each group ascending by
// (t, index); t is the head without its low byte, times the multiplier of the length. A
// finger table over the top bits of t finds the first t at or past a value in a step or
// two, and a bitmap over finer slots of t, mostly empty, tells at one bit that a group
// holds no t just past a value, without reading the group.
class Side {
 public:
  Side(const PairHasher& h, std::span<const Index> members, std::uint64_t multiplier) {
    // Placed by low byte first, then each group sorted: a few hundred each, not all at once.
    std::array<std::uint32_t, 257> starts{};
    for (Index u : members) ++starts[(h.head(u) & 255) + 1];
    for (std::size_t b = 0; b < 256; ++b) starts[b + 1] += starts[b];
    std::vector<std::pair<std::uint64_t, Index>> all(members.size());
    std::array<std::uint32_t, 256> fill{};
    std::copy(starts.begin(), starts.begin() + 256, fill.begin());
    for (Index u : members) {
      const std::uint64_t head = h.head(u);
      all[fill[head & 255]++] = {(head & ~std::uint64_t{255}) * multiplier, u};
    }
    t_.reserve(all.size());
    at_.reserve(all.size());
    for (std::size_t b = 0; b < 256; ++b) {
      Group& g = groups_[b];
      g.first = starts[b];
      std::sort(all.begin() + starts[b], all.begin() + starts[b + 1]);
      for (std::size_t k = starts[b]; k < starts[b + 1]; ++k) {
        t_.push_back(all[k].first);
        at_.push_back(all[k].second);
      }
      g.end = starts[b + 1];
      const std::size_t m = g.end - g.first;
      g.bits = static_cast<unsigned>(std::bit_width(m));
      g.finger = static_cast<std::uint32_t>(fingers_.size());
      g.slot_bits = std::min(kMostSlotBits, g.bits + kSparseSlotBits);
      g.slots_at = static_cast<std::uint32_t>(slots_.size());
      if (m == 0) continue;
      slots_.resize(slots_.size() + std::max<std::size_t>(1, (std::size_t{1} << g.slot_bits) / 64),
                    0);
      for (std::size_t at = g.first; at < g.end; ++at) {
        const std::uint64_t slot = t_[at] >> (64 - g.slot_bits);
        slots_[g.slots_at + slot / 64] |= std::uint64_t{1} << (slot % 64);
      }
      const std::size_t slots = std::size_t{1} << g.bits;
      std::size_t at = g.first;
      for (std::size_t j = 0; j <= slots; ++j) {
        while (at < g.end && j < slots && (t_[at] >> (64 - g.bits)) < j) ++at;
        fingers_.push_back(static_cast<std::uint32_t>(j == slots ? g.end : at));
      }
    }
  }

  bool empty(std::size_t b) const { return groups_[b].first == groups_[b].end; }
  // The position of the first t at or past s in group b, and the group's bounds.
  std::size_t seek(std::size_t b, std::uint64_t s) const {
    const Group& g = groups_[b];
    std::size_t k = fingers_[g.finger + (s >> (64 - g.bits))];
    while (k < g.end && t_[k] < s) ++k;
    return k;
  }
  // True when group b holds no t in [s, s + width], round the ring; false when it may.
  bool none_within(std::size_t b, std::uint64_t s, std::uint64_t width) const {
    const Group& g = groups_[b];
    if (g.first == g.end) return true;
    const unsigned shift = 64 - g.slot_bits;
    // Wider than a slot, the interval could hold any.
    if (width >> shift != 0) return false;
    const auto empty = [&](std::uint64_t v) {
      const std::uint64_t slot = v >> shift;
      return (slots_[g.slots_at + slot / 64] >> (slot % 64) & 1) == 0;
    };
    // The interval meets at most the two slots of its ends.
    return empty(s) && empty(s + width);
  }
  std::size_t first(std::size_t b) const { return groups_[b].first; }
  std::size_t end(std::size_t b) const { return groups_[b].end; }
  std::uint64_t t(std::size_t k) const { return t_[k]; }
  Index at(std::size_t k) const { return at_[k]; }

 private:
  // About one slot in 64 holds a t, and no group's bitmap passes 8 KiB.
  static constexpr unsigned kSparseSlotBits = 6;
  static constexpr unsigned kMostSlotBits = 16;
  struct Group {
    std::uint32_t first = 0;
    std::uint32_t end = 0;
    unsigned bits = 0;
    std::uint32_t finger = 0;
    unsigned slot_bits = 0;
    std::uint32_t slots_at = 0;  // its bitmap's first word in slots_
  };
  std::array<Group, 256> groups_;
  std::vector<std::uint64_t> t_;
  std::vector<Index> at_;
  std::vector<std::uint32_t> fingers_;
  std::vector<std::uint64_t> slots_;
};

using Lanes = std::uint64_t __attribute__((vector_size(64)));
constexpr std::size_t kLanes = sizeof(Lanes) / sizeof(std::uint64_t);

// Inlined into each caller, so that each is built for its own instructions.
[[gnu::always_inline]] inline void hash_tail_lanes(Lanes* s, std::string_view bytes) {
  for (unsigned char c : bytes) {
    for (std::size_t k = 0; k < 256 / kLanes; ++k) s[k] = (s[k] ^ c) * kPrime;
  }
  for (std::size_t k = 0; k < 256 / kLanes; ++k) s[k] = (s[k] ^ std::uint64_t{0xFF}) * kPrime;
}

// The hash from each of the 256 states 0..255 over `id` and the separator.
__attribute__((target("avx512f,avx512dq"))) void tail_table_wide(Lanes* s, std::string_view id) {
  hash_tail_lanes(s, id);
}
void tail_table_plain(Lanes* s, std::string_view id) { hash_tail_lanes(s, id); }

bool has_wide_multiply() {
  static const bool wide = __builtin_cpu_supports("avx512f") && __builtin_cpu_supports("avx512dq");
  return wide;
}

void tail_table(std::array<std::uint64_t, 256>& out, std::string_view id) {
  alignas(64) Lanes s[256 / kLanes];
  for (std::size_t k = 0; k < 256 / kLanes; ++k)
    for (std::size_t l = 0; l < kLanes; ++l) s[k][l] = k * kLanes + l;
  if (has_wide_multiply()) {
    tail_table_wide(s, id);
  } else {
    tail_table_plain(s, id);
  }
  for (std::size_t k = 0; k < 256 / kLanes; ++k)
    for (std::size_t l = 0; l < kLanes; ++l) out[k * kLanes + l] = s[k][l];
}

std::uint64_t power(std::uint64_t base, std::size_t e) {
  std::uint64_t r = 1;
  for (; e != 0; e >>= 1, base *= base)
    if (e & 1) r *= base;
  return r;
}

template <class Each>
void each_pair(std::span<const Index> p, std::span<const Index> q, Each&& each) {
  if (q.empty()) {
    for (std::size_t i = 0; i < p.size(); ++i)
      for (std::size_t j = i + 1; j < p.size(); ++j) each(p[i], p[j]);
    return;
  }
  for (Index a : p)
    for (Index b : q) each(std::min(a, b), std::max(a, b));
}

void hashed_one_by_one(const PairHasher& hasher, std::span<const Index> p, std::span<const Index> q,
                       const PairSet& skipped, Kept<HashedPair>& kept) {
  each_pair(p, q, [&](Index lo, Index hi) {
    const HashedPair key{hasher(lo, hi), lo, hi};
    if (kept.admits(key) && !skipped.contains(lo, hi)) kept.offer(key);
  });
}

// `threads` above 1 shares each side's candidates out among that many threads, each
// keeping its own first pairs below the bound; the first of their union are the answer.
void hashed_by_tables(const PairHasher& hasher, std::span<const Index> p, std::span<const Index> q,
                      const PairSet& skipped, Kept<HashedPair>& whole, std::size_t threads) {
  // Each candidate v of one side meets the candidates u < v of the other (of its own
  // within one set); those past v stand in the other order and are passed over.
  // A block of higher candidates meets one group after another, so that a group's bitmap
  // and its t are read by the block in turn rather than once a candidate. `starts` holds
  // each group's s for each of the block.
  constexpr std::size_t kBlock = 64;
  const auto meet_in = [&](std::span<const Index> his, const Side& lows, Kept<HashedPair>& kept,
                           std::vector<std::uint64_t>& starts) {
    starts.resize(256 * kBlock);
    std::array<std::uint64_t, 256> table;
    for (std::size_t first = 0; first < his.size(); first += kBlock) {
      const std::span<const Index> block = his.subspan(first, std::min(kBlock, his.size() - first));
      for (std::size_t j = 0; j < block.size(); ++j) {
        tail_table(table, hasher.id(block[j]));
        // t + table[b] in the ring is t - s: ascending from the first t at or past s,
        // round to the start.
        for (std::size_t b = 0; b < 256; ++b) starts[b * kBlock + j] = std::uint64_t{0} - table[b];
      }
      // The hash an offer must stay under changes only with an offer.
      const HashedPair* under = kept.below();
      for (std::size_t b = 0; b < 256; ++b) {
        if (lows.empty(b)) continue;
        const std::size_t first_in = lows.first(b);
        const std::size_t end = lows.end(b);
        for (std::size_t j = 0; j < block.size(); ++j) {
          const Index v = block[j];
          const std::uint64_t s = starts[b * kBlock + j];
          // Keys of this group start at the first t past s: none can enter when no t lies
          // within the hash an offer must stay under.
          if (under != nullptr && lows.none_within(b, s, under->hash)) continue;
          std::size_t k = lows.seek(b, s);
          for (std::size_t seen = first_in; seen < end; ++seen, ++k) {
            if (k == end) k = first_in;
            const Index u = lows.at(k);
            // Later keys are larger, whichever order their candidates stand in.
            const HashedPair key{lows.t(k) - s, u, v};
            if (!kept.admits(key)) break;
            if (u < v && !skipped.contains(u, v)) {
              kept.offer(key);
              under = kept.below();
            }
          }
        }
      }
    }
  };
  const auto meet = [&](std::span<const Index> his, const Side& lows) {
    if (threads <= 1 || his.size() < 2) {
      std::vector<std::uint64_t> starts;
      return meet_in(his, lows, whole, starts);
    }
    // Shares of a few each, taken in turn, so that a thread slowed by others does not
    // hold the rest back.
    const std::size_t share = std::max<std::size_t>(1, his.size() / (threads * 8));
    const std::size_t shares = (his.size() + share - 1) / share;
    const std::size_t used = std::min(threads, shares);
    std::vector<std::vector<HashedPair>> found(used);
    const std::optional<HashedPair> bound = whole.bound();
    std::atomic<std::size_t> next{0};
    support::side_by_side(used, [&](std::size_t slot) {
      Kept<HashedPair> own(whole.limit(), bound, found[slot]);
      std::vector<std::uint64_t> starts;
      for (std::size_t k; (k = next.fetch_add(1)) < shares;)
        meet_in(his.subspan(k * share, std::min(share, his.size() - k * share)), lows, own, starts);
    });
    for (const std::vector<HashedPair>& keys : found)
      for (const HashedPair& key : keys) whole.offer(key);
  };
  // t depends on the length of the higher candidate's id, so the candidates of each length
  // meet the other side as kept for that length (ids of one generator have one length).
  std::vector<std::size_t> lengths;
  for (const std::span<const Index> side : {p, q})
    for (Index i : side) lengths.push_back(hasher.length(i));
  std::sort(lengths.begin(), lengths.end());
  lengths.erase(std::unique(lengths.begin(), lengths.end()), lengths.end());
  // Each set's tables for each length, built side by side when threads are given.
  const std::size_t sets = q.empty() ? 1 : 2;
  std::vector<std::optional<Side>> sides(lengths.size() * sets);
  std::atomic<std::size_t> next_side{0};
  support::side_by_side(std::min(threads, sides.size()), [&](std::size_t) {
    for (std::size_t k; (k = next_side.fetch_add(1)) < sides.size();)
      sides[k].emplace(hasher, k % sets == 0 ? p : q, power(kPrime, lengths[k / sets] + 1));
  });
  std::vector<Index> his;
  for (std::size_t l = 0; l < lengths.size(); ++l) {
    const auto of_length = [&](std::span<const Index> side) {
      his.clear();
      for (Index i : side)
        if (hasher.length(i) == lengths[l]) his.push_back(i);
      return std::span<const Index>(his);
    };
    const Side& from_p = *sides[l * sets];
    if (q.empty()) {
      meet(of_length(p), from_p);
      continue;
    }
    meet(of_length(q), from_p);
    meet(of_length(p), *sides[l * sets + 1]);
  }
}

// The pairs of one member of p and one of q, or of two of p.
std::uint64_t pairs_of(std::span<const Index> p, std::span<const Index> q) {
  return q.empty() ? pair_count(p.size()) : std::uint64_t{p.size()} * q.size();
}

// Each lower candidate's table costs about as much as hashing 256 pairs.
bool worth_tables(std::span<const Index> p, std::span<const Index> q) {
  return pairs_of(p, q) >= 2 * 256 * (p.size() + q.size());
}

void search(const PairHasher& hasher, std::span<const Index> p, std::span<const Index> q,
            const PairSet& skipped, Kept<HashedPair>& kept, std::size_t threads) {
  if (!worth_tables(p, q)) return hashed_one_by_one(hasher, p, q, skipped, kept);
  // A thread is worth starting for a few thousand tables of its own.
  constexpr std::size_t kTablesAThread = 4096;
  threads = std::min(threads, std::max<std::size_t>(1, (p.size() + q.size()) / kTablesAThread));
  hashed_by_tables(hasher, p, q, skipped, kept, threads);
}

// Whether the pairs below a value of all the candidates hold the answer, offered to `kept`:
// every pair of the sets below that value is among them, so the answer is there once it is
// full, the bound is passed or lies below the value, or when they are all the pairs there are.
bool from_known(const CandidatePairs::Below& known, std::size_t candidates,
                std::span<const Index> p, std::span<const Index> q, const PairSet& skipped,
                Kept<HashedPair>& kept) {
  const auto in = [](std::span<const Index> set, Index i) {
    return std::binary_search(set.begin(), set.end(), i);
  };
  for (const HashedPair& pair : known.pairs) {
    if (!kept.admits(pair)) return true;
    const bool of_sets =
        q.empty() ? in(p, pair.lo) && in(p, pair.hi)
                  : (in(p, pair.lo) && in(q, pair.hi)) || (in(q, pair.lo) && in(p, pair.hi));
    if (of_sets && !skipped.contains(pair.lo, pair.hi)) kept.offer(pair);
  }
  const HashedPair* below = kept.below();
  return kept.full() || (below != nullptr && below->hash < known.below) ||
         known.pairs.size() == pair_count(candidates);
}

// The hash below which about `some` of `of` uniformly hashed pairs fall, at most the
// highest.
std::uint64_t hash_for(std::uint64_t some, std::uint64_t of) {
  if (of == 0 || some >= of) return std::numeric_limits<std::uint64_t>::max();
  return static_cast<std::uint64_t>((static_cast<unsigned __int128>(some) << 64) / of);
}

}  // namespace

CandidatePairs::CandidatePairs(const std::vector<CandidateId>& ids) : heads_(ids.size()) {
  // Each id is a byte-by-byte chain of multiplies, read from wherever its text lives: a
  // hundred thousand of them are worth sharing out.
  support::in_shares(ids.size(), 16384, 1, [&](std::size_t from, std::size_t to) {
    for (std::size_t i = from; i < to; ++i)
      heads_[i] = support::fnv1a_extend(support::fnv1a(ids[i].view()), {kSeparator, 1});
  });
}

PairHasher::PairHasher(const PreferenceGraph& g)
    : g_(g),
      kept_(g.candidate_pairs().get([&] { return CandidatePairs(g.candidates()); })),
      heads_(kept_.heads().data()) {}

std::shared_ptr<const CandidatePairs::Below> CandidatePairs::known() const {
  std::lock_guard lock(known_->mutex);
  return known_->below;
}

std::uint64_t PairHasher::from(std::uint64_t from, Index hi) const {
  return support::fnv1a_extend(support::fnv1a_extend(from, g_.candidates()[hi].view()),
                               {kSeparator, 1});
}

std::uint64_t PairHasher::operator()(Index lo, Index hi) const { return from(heads_[lo], hi); }

void lowest_hashed_pairs_by_tables(const PairHasher& hasher, std::span<const Index> p,
                                   std::span<const Index> q, const PairSet& skipped,
                                   std::uint64_t limit, const std::optional<HashedPair>& bound,
                                   std::vector<HashedPair>& out, std::size_t threads) {
  Kept<HashedPair> kept(limit, bound, out);
  if (limit == 0 || p.empty()) return;
  hashed_by_tables(hasher, p, q, skipped, kept, threads);
}

void lowest_hashed_pairs(const PairHasher& hasher, std::span<const Index> p,
                         std::span<const Index> q, const PairSet& skipped, std::uint64_t limit,
                         const std::optional<HashedPair>& bound, std::vector<HashedPair>& out,
                         std::size_t threads) {
  if (limit == 0 || p.empty()) {
    out.clear();
    return;
  }
  if (worth_tables(p, q)) {
    const std::size_t n = hasher.size();
    const auto known = hasher.kept().known();
    if (known) {
      Kept<HashedPair> kept(limit, bound, out);
      if (from_known(*known, n, p, q, skipped, kept)) return;
    }
    // Far enough for a few times the limit of the sets' own pairs (no farther than the
    // bound), and twice as far as before at least, so that few searches raise it.
    const std::uint64_t all = pair_count(n);
    const std::uint64_t own = pairs_of(p, q);
    constexpr std::uint64_t kHighest = std::numeric_limits<std::uint64_t>::max();
    std::uint64_t below =
        std::max(hash_for(kFirstKept, all), hash_for(limit > own / 4 ? own : 4 * limit, own));
    if (bound && bound->hash < below) below = bound->hash + 1;
    if (known) below = std::max(below, known->below > kHighest / 2 ? kHighest : known->below * 2);
    if (hash_for(kMostKept, all) >= below) {
      const auto wider = hasher.kept().at_least(below, [&](std::uint64_t value) {
        CandidatePairs::Below made{value, {}};
        std::vector<Index> every(n);
        for (std::size_t k = 0; k < n; ++k) every[k] = static_cast<Index>(k);
        {
          Kept<HashedPair> kept(kHighest, HashedPair{value, 0, 0}, made.pairs);
          search(hasher, every, {}, PairSet(), kept, threads);
        }
        return made;
      });
      Kept<HashedPair> kept(limit, bound, out);
      if (from_known(*wider, n, p, q, skipped, kept)) return;
    }
  }
  // Kept anew: what the known pairs offered is left behind.
  Kept<HashedPair> kept(limit, bound, out);
  search(hasher, p, q, skipped, kept, threads);
}

void lowest_indexed_pairs(std::span<const Index> p, std::span<const Index> q,
                          const PairSet& skipped, std::uint64_t limit,
                          const std::optional<IndexedPair>& bound, std::vector<IndexedPair>& out) {
  Kept<IndexedPair> kept(limit, bound, out);
  if (limit == 0 || p.empty()) return;
  // The pairs come in ascending order, so the first that cannot enter ends the search.
  const auto take = [&](Index lo, Index hi) {
    const IndexedPair key{lo, hi};
    if (!kept.admits(key)) return false;
    if (!skipped.contains(lo, hi)) kept.offer(key);
    return true;
  };
  if (q.empty()) {
    for (std::size_t i = 0; i < p.size(); ++i)
      for (std::size_t j = i + 1; j < p.size(); ++j)
        if (!take(p[i], p[j])) return;
    return;
  }
  std::size_t i = 0;
  std::size_t j = 0;
  while (i < p.size() || j < q.size()) {
    const bool from_p = j >= q.size() || (i < p.size() && p[i] < q[j]);
    const Index lo = from_p ? p[i++] : q[j++];
    const std::span<const Index> other = from_p ? q : p;
    for (auto at = std::upper_bound(other.begin(), other.end(), lo); at != other.end(); ++at)
      if (!take(lo, *at)) return;
  }
}

}  // namespace parimonde::kernel
