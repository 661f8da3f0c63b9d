#include "kernel/lowest_pairs.hpp"

#include <algorithm>
#include <array>
#include <atomic>
#include <bit>
#include <cstring>
#include <immintrin.h>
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
// (t, index); t is the head without its low byte, times the multiplier of the length. Every
// group is cut into the same number of slots by the top bits of t, about one candidate a
// slot in the largest group, and each slot's first position is kept: the first t at or past
// a value is a step or two from its slot's first. Beside each t lie the 16 bits of it just
// below the slot's, so that whether a slot holds a t within a narrow range is told from a
// few of those, read at once, without reading the t themselves.
class Side {
 public:
  Side(const PairHasher& h, std::span<const Index> members, std::uint64_t multiplier) {
    std::vector<std::uint64_t> t(members.size());
    std::array<std::uint32_t, 256> sizes{};
    for (std::size_t i = 0; i < members.size(); ++i) {
      const std::uint64_t head = h.head(members[i]);
      t[i] = (head & ~std::uint64_t{255}) * multiplier;
      ++sizes[head & 255];
    }
    bits_ = std::clamp<unsigned>(
        static_cast<unsigned>(std::bit_width(*std::max_element(sizes.begin(), sizes.end()))), 1,
        kMostSlotBits);
    stride_ = (std::size_t{1} << bits_) + 1;
    // Placed by (low byte, slot): each slot's first position is the count of those before.
    firsts_.assign(256 * stride_ + 1, 0);
    const auto place = [&](std::size_t i) {
      return (h.head(members[i]) & 255) * stride_ + (t[i] >> (64 - bits_));
    };
    for (std::size_t i = 0; i < members.size(); ++i) ++firsts_[place(i) + 1];
    for (std::size_t k = 0; k + 1 < firsts_.size(); ++k) firsts_[k + 1] += firsts_[k];
    firsts_.pop_back();
    std::vector<std::uint32_t> fill(firsts_);
    t_.resize(members.size());
    at_.resize(members.size());
    for (std::size_t i = 0; i < members.size(); ++i) {
      const std::uint32_t at = fill[place(i)]++;
      t_[at] = t[i];
      at_[at] = members[i];
    }
    // Members come ascending, so each slot needs only its t in order: a few at most, unless
    // the ids crowd one.
    std::vector<std::pair<std::uint64_t, Index>> crowd;
    for (std::size_t k = 0; k + 1 < firsts_.size(); ++k) {
      const std::size_t from = firsts_[k];
      const std::size_t to = firsts_[k + 1];
      if (to - from > kFewInASlot) {
        crowd.clear();
        for (std::size_t a = from; a < to; ++a) crowd.emplace_back(t_[a], at_[a]);
        std::sort(crowd.begin(), crowd.end());
        for (std::size_t a = from; a < to; ++a) std::tie(t_[a], at_[a]) = crowd[a - from];
        continue;
      }
      for (std::size_t a = from + 1; a < to; ++a) {
        for (std::size_t b = a; b > from && t_[b] < t_[b - 1]; --b) {
          std::swap(t_[b], t_[b - 1]);
          std::swap(at_[b], at_[b - 1]);
        }
      }
    }
    // Room past the last for a read of kKeysAtOnce from any slot's first.
    keys_.assign(members.size() + kKeysAtOnce, 0);
    for (std::size_t k = 0; k < members.size(); ++k) keys_[k] = key(t_[k]);
  }

  // The first position of group b, and its end.
  std::size_t first(std::size_t b) const { return firsts_[b * stride_]; }
  std::size_t end(std::size_t b) const { return firsts_[b * stride_ + stride_ - 1]; }
  // The position of the first t at or past s in group b.
  std::size_t seek(std::size_t b, std::uint64_t s) const {
    std::size_t k = firsts_[b * stride_ + (s >> (64 - bits_))];
    const std::size_t last = end(b);
    while (k < last && t_[k] < s) ++k;
    return k;
  }
  std::uint64_t t(std::size_t k) const { return t_[k]; }
  Index at(std::size_t k) const { return at_[k]; }

  // Whether group b may hold a t in [s, s + width]: true unless its slots tell it does not.
  bool may_hold(std::size_t b, std::uint64_t s, std::uint64_t width) const {
    const std::uint64_t e = s + width;
    const std::size_t slot = s >> (64 - bits_);
    // Past its slot (or round the ring), the range is searched.
    if (e < s || e >> (64 - bits_) != slot) return true;
    const std::uint32_t* at = &firsts_[b * stride_ + slot];
    const std::uint32_t count = at[1] - at[0];
    // Within one slot a larger t has a key no smaller.
    const std::uint16_t from = key(s);
    const std::uint16_t to = key(e);
    for (std::uint32_t k = 0; k < count; ++k) {
      const std::uint16_t kk = keys_[at[0] + k];
      if (kk >= from && kk <= to) return true;
    }
    return false;
  }

  // For the wide filter: its layout, read directly.
  static constexpr std::uint32_t kKeysAtOnce = 4;
  unsigned bits() const { return bits_; }
  std::size_t stride() const { return stride_; }
  const std::uint32_t* firsts() const { return firsts_.data(); }
  const std::uint16_t* keys() const { return keys_.data(); }

 private:
  // No more than 65,536 slots a group, however large the side.
  static constexpr unsigned kMostSlotBits = 16;
  static constexpr std::size_t kFewInASlot = 16;
  std::uint16_t key(std::uint64_t t) const {
    return static_cast<std::uint16_t>(t >> (48 - bits_));
  }
  unsigned bits_ = 1;
  std::size_t stride_ = 0;
  // For each group, the first position of each of its slots, then its end.
  std::vector<std::uint32_t> firsts_;
  std::vector<std::uint64_t> t_;
  std::vector<Index> at_;
  std::vector<std::uint16_t> keys_;
};

using Lanes = std::uint64_t __attribute__((vector_size(64)));
constexpr std::size_t kLanes = sizeof(Lanes) / sizeof(std::uint64_t);

constexpr std::size_t kRows = 256 / kLanes;

// The 256 states after the first bytes of an id, from each of the states 0..255.
struct States {
  Lanes rows[kRows];
};

// Inlined into each caller, so that each is built for its own instructions.
[[gnu::always_inline]] inline void hash_tail_lanes(States* at, std::size_t from,
                                                   std::size_t kept, std::string_view id,
                                                   std::uint64_t* out) {
  States s = at[from];
  for (std::size_t d = from; d < id.size(); ++d) {
    const unsigned char c = static_cast<unsigned char>(id[d]);
    for (std::size_t k = 0; k < kRows; ++k) s.rows[k] = (s.rows[k] ^ c) * kPrime;
    if (d < kept) at[d + 1] = s;
  }
  for (std::size_t k = 0; k < kRows; ++k) {
    s.rows[k] = (s.rows[k] ^ std::uint64_t{0xFF}) * kPrime;
    std::memcpy(out + k * kLanes, &s.rows[k], sizeof s.rows[k]);
  }
}

__attribute__((target("avx512f,avx512dq,avx512bw"))) void tail_table_wide(
    States* at, std::size_t from, std::size_t kept, std::string_view id, std::uint64_t* out) {
  hash_tail_lanes(at, from, kept, id, out);
}
void tail_table_plain(States* at, std::size_t from, std::size_t kept, std::string_view id,
                      std::uint64_t* out) {
  hash_tail_lanes(at, from, kept, id, out);
}

// The hash from each of the 256 states 0..255 over an id and the separator, for ids one
// after another in order: ids in order share their first bytes with the one before more
// often than not ("cand-" and a few more), and the states after those are kept.
class TailTables {
 public:
  explicit TailTables(Filtering way) : way_(way) {
    for (std::size_t k = 0; k < kRows; ++k)
      for (std::size_t l = 0; l < kLanes; ++l) at_[0].rows[k][l] = k * kLanes + l;
  }
  void table(std::string_view id, std::uint64_t* out) {
    std::size_t from = 0;
    const std::size_t most = std::min(kept_, id.size());
    while (from < most && id[from] == last_[from]) ++from;
    // The next id most likely shares about as many: a state kept is a store of all 256.
    kept_ = std::min({from + 2, kKeptBytes, id.size()});
    std::copy(id.begin(), id.begin() + static_cast<std::ptrdiff_t>(kept_), last_);
    if (way_ == Filtering::Wide) {
      tail_table_wide(at_, from, kept_, id, out);
    } else {
      tail_table_plain(at_, from, kept_, id, out);
    }
  }

 private:
  static constexpr std::size_t kKeptBytes = 16;
  Filtering way_;
  std::size_t kept_ = 0;  // the states kept after each of the first kept_ bytes of last_
  char last_[kKeptBytes] = {};
  alignas(64) States at_[kKeptBytes + 1];
};

// Marks, in 256 bits, each group b of `lows` that may hold a t within [s, s + width] for
// s = -table[b]: the only groups a candidate with that table need meet.
void groups_to_meet_plain(const Side& lows, const std::uint64_t* table, std::uint64_t width,
                          std::uint64_t* marks) {
  for (std::size_t b = 0; b < 256; ++b)
    if (lows.may_hold(b, std::uint64_t{0} - table[b], width))
      marks[b / 64] |= std::uint64_t{1} << (b % 64);
}

__attribute__((target("avx512f"))) inline __m512i m(Lanes v) {
  return reinterpret_cast<__m512i>(v);
}

// The same, eight groups at a time: each group's slot and its keys are gathered at once.
__attribute__((target("avx512f,avx512dq,avx512bw"))) void groups_to_meet_wide(
    const Side& lows, const std::uint64_t* table, std::uint64_t width, std::uint64_t* marks) {
  const unsigned slot_shift = 64 - lows.bits();
  const unsigned key_shift = 48 - lows.bits();
  // A lane's four 16-bit words each hold the same value, or their own place.
  constexpr std::uint64_t kSpread = 0x0001000100010001;
  const Lanes places = Lanes{} + std::uint64_t{0x0003000200010000};
  const std::uint64_t stride = lows.stride();
  Lanes base = Lanes{0, 1, 2, 3, 4, 5, 6, 7} * stride;
  const auto* firsts = lows.firsts();
  const auto* keys = lows.keys();
  const __m512i zero = _mm512_setzero_si512();
  for (std::size_t k = 0; k < 32; ++k, base += 8 * stride) {
    Lanes s;
    std::memcpy(&s, table + 8 * k, sizeof s);
    s = 0 - s;
    const Lanes e = s + width;
    const Lanes slot = s >> slot_shift;
    const __mmask8 beyond = _mm512_cmplt_epu64_mask(m(e), m(s)) |
                            _mm512_cmpneq_epi64_mask(m(e >> slot_shift), m(slot));
    // A slot's first position and the next slot's, as one 64-bit read.
    const Lanes pair =
        reinterpret_cast<Lanes>(_mm512_mask_i64gather_epi64(zero, 0xFF, m(base + slot), firsts, 4));
    const Lanes first = pair & 0xFFFFFFFF;
    const Lanes count = (pair >> 32) - first;
    const __mmask8 many = _mm512_cmpgt_epu64_mask(m(count), m(Lanes{} + Side::kKeysAtOnce));
    const Lanes got =
        reinterpret_cast<Lanes>(_mm512_mask_i64gather_epi64(zero, 0xFF, m(first), keys, 2));
    const Lanes from = ((s >> key_shift) & 0xFFFF) * kSpread;
    const Lanes to = ((e >> key_shift) & 0xFFFF) * kSpread;
    const __mmask32 within = _mm512_cmpge_epu16_mask(m(got), m(from)) &
                             _mm512_cmple_epu16_mask(m(got), m(to)) &
                             _mm512_cmplt_epu16_mask(m(places), m(count * kSpread));
    const __mmask8 held = _mm512_cmpneq_epi64_mask(_mm512_movm_epi16(within), zero);
    marks[k / 8] |= std::uint64_t{static_cast<std::uint8_t>(held | many | beyond)} << (8 * (k % 8));
  }
}

bool has_wide() {
  static const bool wide = __builtin_cpu_supports("avx512f") &&
                           __builtin_cpu_supports("avx512dq") && __builtin_cpu_supports("avx512bw");
  return wide;
}

void groups_to_meet(const Side& lows, const std::uint64_t* table, std::uint64_t width,
                    std::uint64_t* marks, Filtering way) {
  if (way == Filtering::Wide) return groups_to_meet_wide(lows, table, width, marks);
  groups_to_meet_plain(lows, table, width, marks);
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
                      const PairSet& skipped, Kept<HashedPair>& whole, std::size_t threads,
                      Filtering way) {
  // Each candidate v of one side meets the candidates u < v of the other (of its own
  // within one set); those past v stand in the other order and are passed over. Nearly
  // every group is told by its slots to hold no key under the bound, so v searches only
  // the few left.
  const auto meet_in = [&](std::span<const Index> his, const Side& lows, Kept<HashedPair>& kept) {
    alignas(64) std::uint64_t table[256];
    std::uint64_t marks[4];
    TailTables tails(way);
    for (const Index v : his) {
      tails.table(hasher.id(v), table);
      std::fill(std::begin(marks), std::end(marks), 0);
      // The bound changes only with an offer, so one read serves all of v's groups.
      if (const HashedPair* under = kept.below(); under != nullptr) {
        groups_to_meet(lows, table, under->hash, marks, way);
      } else {
        std::fill(std::begin(marks), std::end(marks), ~std::uint64_t{0});
      }
      for (std::size_t word = 0; word < 4; ++word) {
        for (std::uint64_t left = marks[word]; left != 0; left &= left - 1) {
          const std::size_t b = word * 64 + static_cast<std::size_t>(std::countr_zero(left));
          // t + table[b] in the ring is t - s: ascending from the first t at or past s,
          // round to the start.
          const std::uint64_t s = std::uint64_t{0} - table[b];
          const std::size_t first_in = lows.first(b);
          const std::size_t end = lows.end(b);
          std::size_t k = lows.seek(b, s);
          for (std::size_t seen = first_in; seen < end; ++seen, ++k) {
            if (k == end) k = first_in;
            const Index u = lows.at(k);
            // Later keys are larger, whichever order their candidates stand in.
            const HashedPair key{lows.t(k) - s, u, v};
            if (!kept.admits(key)) break;
            if (u < v && !skipped.contains(u, v)) kept.offer(key);
          }
        }
      }
    }
  };
  const auto meet = [&](std::span<const Index> his, const Side& lows) {
    if (threads <= 1 || his.size() < 2) return meet_in(his, lows, whole);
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
      for (std::size_t k; (k = next.fetch_add(1)) < shares;)
        meet_in(his.subspan(k * share, std::min(share, his.size() - k * share)), lows, own);
    });
    for (const std::vector<HashedPair>& keys : found)
      for (const HashedPair& key : keys) whole.offer(key);
  };
  // t depends on the length of the higher candidate's id, so the candidates of each length
  // meet the other side as kept for that length (ids of one generator have one length).
  std::vector<bool> of_length_seen;
  for (const std::span<const Index> side : {p, q}) {
    for (Index i : side) {
      const std::size_t length = hasher.length(i);
      if (length >= of_length_seen.size()) of_length_seen.resize(length + 1);
      of_length_seen[length] = true;
    }
  }
  std::vector<std::size_t> lengths;
  for (std::size_t length = 0; length < of_length_seen.size(); ++length)
    if (of_length_seen[length]) lengths.push_back(length);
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
  hashed_by_tables(hasher, p, q, skipped, kept, threads, best_filtering());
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

bool can_filter(Filtering way) { return way == Filtering::Portable || has_wide(); }

Filtering best_filtering() { return has_wide() ? Filtering::Wide : Filtering::Portable; }

CandidatePairs::CandidatePairs(const std::vector<CandidateId>& ids) : heads_(ids.size()) {
  // Each id is a byte-by-byte chain of multiplies, read from wherever its text lives: a
  // hundred thousand of them are worth sharing out.
  support::in_shares(ids.size(), 16384, 1, [&](std::size_t from, std::size_t to) {
    // A few ids at a time over the bytes they all have, so that their chains overlap.
    constexpr std::size_t kAtOnce = 4;
    std::size_t i = from;
    for (; i + kAtOnce <= to; i += kAtOnce) {
      std::string_view id[kAtOnce];
      std::uint64_t h[kAtOnce];
      std::size_t common = std::numeric_limits<std::size_t>::max();
      for (std::size_t j = 0; j < kAtOnce; ++j) {
        id[j] = ids[i + j].view();
        h[j] = support::kFnvOffsetBasis;
        common = std::min(common, id[j].size());
      }
      for (std::size_t k = 0; k < common; ++k)
        for (std::size_t j = 0; j < kAtOnce; ++j)
          h[j] = (h[j] ^ static_cast<unsigned char>(id[j][k])) * kPrime;
      for (std::size_t j = 0; j < kAtOnce; ++j)
        heads_[i + j] = support::fnv1a_extend(support::fnv1a_extend(h[j], id[j].substr(common)),
                                              {kSeparator, 1});
    }
    for (; i < to; ++i)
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
                                   std::vector<HashedPair>& out, std::size_t threads,
                                   Filtering way) {
  Kept<HashedPair> kept(limit, bound, out);
  if (limit == 0 || p.empty()) return;
  hashed_by_tables(hasher, p, q, skipped, kept, threads, way);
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
