#include "kernel/pair_gains.hpp"

#include <algorithm>
#include <bit>
#include <limits>
#include <type_traits>

#include <immintrin.h>

#include "kernel/bit_count.hpp"
#include "kernel/bit_count_wide.hpp"
#include "support/side_by_side.hpp"

namespace parimonde::kernel {

namespace {

using Both = PairGains::Both;

// Rows are kept and weighed by blocks of this many consecutive components, the rows a
// search shares out: row a's weights lie in slot a % kKeptRows.
constexpr std::size_t kKeptRows = 32;
// Past this many related components the weights of a block would pass a few megabytes,
// and a gain 32 bits; such decisions walk every pair.
constexpr std::size_t kMostWeighed = 32768;

struct Cones {
  const std::uint64_t* up;    // row i: i and every component above it
  const std::uint64_t* down;  // row i: i and every component below it
  std::size_t width;
  std::size_t related;  // components with rows; the rest stand alone
  const GainCounter& gains;
  const std::uint16_t* weights = nullptr;  // the slots of weighed rows
  const Index* weighed = nullptr;          // the row in each slot
  std::size_t slots = kKeptRows;
  // Where the processor counts in vectors: the same weights by column, those of component y
  // at across[y * 32 + slot], and the sizes of the slots' cones.
  const std::uint16_t* across = nullptr;
  const std::uint64_t* slot_up = nullptr;
  const std::uint64_t* slot_down = nullptr;
  // Rows weighed one from another hold their weights only at the components past them.
  bool walked = false;
  const std::uint64_t* apart = nullptr;  // the rows of components apart
};

// Row x's weights, if it is weighed and they hold its pair with y.
const std::uint16_t* weights_of_row(const Cones& c, Index x, Index y) {
  if (c.weighed == nullptr || c.weighed[x % c.slots] != x || (c.walked && y < x)) return nullptr;
  return c.weights + x % c.slots * c.width * 64;
}

// The sides of a pair whose cones share nothing: one of them stands alone, so its cones
// are itself and hold nothing of the other's.
Both apart(const GainCounter& gains, Index a, Index b) {
  return {{gains.up_count(a), gains.down_count(b)}, {gains.up_count(b), gains.down_count(a)}};
}

// Bits set in a AND b over n words. The blocks of eight are written out so that a build
// for wide registers counts each block in one instruction.
template <class Count>
[[gnu::always_inline]] inline std::uint64_t count_and_words(const std::uint64_t* a,
                                                            const std::uint64_t* b, std::size_t n,
                                                            Count bits) {
  std::uint64_t total = 0;
  std::size_t k = 0;
  for (; k + 8 <= n; k += 8) {
    std::uint64_t block = 0;
    for (std::size_t j = 0; j < 8; ++j) block += bits(a[k + j] & b[k + j]);
    total += block;
  }
  for (; k < n; ++k) total += bits(a[k] & b[k]);
  return total;
}

// Eight words an instruction, inlined into the build for processors that count in vectors.
struct WideBits {};

__attribute__((target("avx512f,avx512vpopcntdq"))) inline std::uint64_t count_and_words(
    const std::uint64_t* a, const std::uint64_t* b, std::size_t n, WideBits) {
  return wide::sum_of_lanes(wide::add_count_and(_mm512_setzero_si512(), a, b, n));
}

// Components are numbered so that one only stands above smaller numbers: up(a) holds no
// component before a, down(a) none past a, so only those words are read.
template <class Count>
[[gnu::always_inline]] inline Both sides_of(const Cones& c, Index a, Index b, Count bits) {
  if (a >= c.related || b >= c.related) return apart(c.gains, a, b);
  const std::size_t up_first = std::max(a, b) / 64;
  const std::size_t down_end = std::min(a, b) / 64 + 1;
  const std::uint64_t up_shared = count_and_words(
      c.up + a * c.width + up_first, c.up + b * c.width + up_first, c.width - up_first, bits);
  const std::uint64_t down_shared =
      count_and_words(c.down + a * c.width, c.down + b * c.width, down_end, bits);
  return {{c.gains.up_count(a) - up_shared, c.gains.down_count(b) - down_shared},
          {c.gains.up_count(b) - up_shared, c.gains.down_count(a) - down_shared}};
}

// Lanes 2k of x and y added to lanes 2k + 1: each 128-bit block then holds one partial sum
// of x and one of y. (The zeroing forms: GCC 12 warns on the plain ones.)
__attribute__((target("avx512f"))) inline __m512i sum_pairs(__m512i x, __m512i y) {
  return _mm512_add_epi64(_mm512_maskz_unpacklo_epi64(0xff, x, y),
                          _mm512_maskz_unpackhi_epi64(0xff, x, y));
}

// Blocks 2k of t and u added to blocks 2k + 1.
__attribute__((target("avx512f"))) inline __m512i sum_halves(__m512i t, __m512i u) {
  return _mm512_add_epi64(_mm512_maskz_shuffle_i64x2(0xff, t, u, _MM_SHUFFLE(2, 0, 2, 0)),
                          _mm512_maskz_shuffle_i64x2(0xff, t, u, _MM_SHUFFLE(3, 1, 3, 1)));
}

// One more word run of y's cone above against one of eight rows.
__attribute__((target("avx512f,avx512vpopcntdq"))) inline __m512i add_and(__m512i sum, __m512i y,
                                                                          const std::uint64_t* row,
                                                                          __mmask8 lanes) {
  return _mm512_add_epi64(
      sum, _mm512_popcnt_epi64(_mm512_and_si512(y, _mm512_maskz_loadu_epi64(lanes, row))));
}

// The bits set in `shared` AND each of rows[0..7] over words [from, to), to out[0..7]: one
// pass over the shared row for eight pairs.
__attribute__((target("avx512f,avx512vpopcntdq"))) void eight_counts(
    const std::uint64_t* shared, const std::uint64_t* const* rows, std::size_t from,
    std::size_t to, std::uint64_t* out) {
  const std::uint64_t *r0 = rows[0], *r1 = rows[1], *r2 = rows[2], *r3 = rows[3], *r4 = rows[4],
                      *r5 = rows[5], *r6 = rows[6], *r7 = rows[7];
  __m512i a0 = _mm512_setzero_si512(), a1 = a0, a2 = a0, a3 = a0, a4 = a0, a5 = a0, a6 = a0,
          a7 = a0;
  std::size_t k = from;
  for (__mmask8 lanes = 0xff; k < to; k += 8) {
    if (k + 8 > to) lanes = static_cast<__mmask8>((1u << (to - k)) - 1);
    const __m512i v = _mm512_maskz_loadu_epi64(lanes, shared + k);
    a0 = add_and(a0, v, r0 + k, lanes);
    a1 = add_and(a1, v, r1 + k, lanes);
    a2 = add_and(a2, v, r2 + k, lanes);
    a3 = add_and(a3, v, r3 + k, lanes);
    a4 = add_and(a4, v, r4 + k, lanes);
    a5 = add_and(a5, v, r5 + k, lanes);
    a6 = add_and(a6, v, r6 + k, lanes);
    a7 = add_and(a7, v, r7 + k, lanes);
  }
  _mm512_storeu_si512(out, sum_halves(sum_halves(sum_pairs(a0, a1), sum_pairs(a2, a3)),
                                      sum_halves(sum_pairs(a4, a5), sum_pairs(a6, a7))));
}

// In a screen's kept sides, a pair whose cones below are still to be counted: its shared
// cone above stands in `above`.
constexpr std::uint64_t kWaiting = ~std::uint64_t{0};

// The shared cones below of a and each of bs[0, n), n at most 8, in one pass over a's row.
// Rows hold nothing past their own component, so every pair reads as far as the longest.
__attribute__((target("avx512f,avx512vpopcntdq"))) void shared_below_wide(const Cones& c, Index a,
                                                                          const Index* bs,
                                                                          std::size_t n,
                                                                          std::uint64_t* out) {
  std::size_t end = 0;
  const std::uint64_t* r[8];
  for (std::size_t i = 0; i < 8; ++i) {
    const Index b = bs[std::min(i, n - 1)];
    r[i] = c.down + b * c.width;
    end = std::max<std::size_t>(end, std::min(a, b) / 64 + 1);
  }
  std::uint64_t sums[8];
  eight_counts(c.down + a * c.width, r, 0, end, sums);
  for (std::size_t i = 0; i < n; ++i) out[i] = sums[i];
}

// The screen's pairs left waiting, their cones below counted eight at a time, kept in place
// and in order when they reach the floor; answers how many are kept in all.
std::size_t settled(const Cones& c, Index a, std::uint64_t floor, Index* kept, Both* kept_sides,
                    std::size_t n) {
  const std::uint64_t up_a_count = c.gains.up_count(a);
  const std::uint64_t down_a_count = c.gains.down_count(a);
  std::size_t m = 0;
  for (std::size_t i = 0; i < n;) {
    std::size_t at[8];
    Index bs[8];
    std::size_t waiting = 0;
    std::size_t end = i;
    for (; end < n && waiting < 8; ++end) {
      if (kept_sides[end].toward.below != kWaiting) continue;
      at[waiting] = end;
      bs[waiting++] = kept[end];
    }
    std::uint64_t down_shared[8];
    std::uint64_t up_shared[8];
    if (waiting > 0) shared_below_wide(c, a, bs, waiting, down_shared);
    for (std::size_t q = 0; q < waiting; ++q) up_shared[q] = kept_sides[at[q]].toward.above;
    for (std::size_t p = i, q = 0; p < end; ++p) {
      if (kept_sides[p].toward.below != kWaiting) {
        kept[m] = kept[p];
        kept_sides[m++] = kept_sides[p];
        continue;
      }
      const Index b = bs[q];
      const std::uint64_t up = up_shared[q];
      const std::uint64_t down = down_shared[q++];
      const Both sides{{up_a_count - up, c.gains.down_count(b) - down},
                       {c.gains.up_count(b) - up, down_a_count - down}};
      if (std::min(sides.toward.bound(), sides.from.bound()) < floor) continue;
      kept_sides[m] = sides;
      kept[m++] = b;
    }
    i = end;
  }
  return m;
}

// Whether the pairs of column a with ys are all pairs of one weighed block of rows below a,
// whose weights by column serve them at once.
inline bool by_column(const Cones& c, Index a, std::span<const Index> ys) {
  if (c.across == nullptr || ys.empty() || a >= c.related || ys.back() >= a) return false;
  const Index first = ys.front() - ys.front() % kKeptRows;
  if (ys.back() - first >= kKeptRows) return false;
  for (const Index y : ys)
    if (c.weighed[y % kKeptRows] != y) return false;
  return true;
}

// The screen of column a against rows ys of one weighed block, all below a: the bounds with
// the shared cones above from the weights go eight pairs an instruction, and the pairs
// left count their shared cones below eight at once. Answers as `screened`.
__attribute__((target("avx512f,avx512vpopcntdq"))) std::size_t screened_across(
    const Cones& c, Index a, std::span<const Index> ys, std::uint64_t floor, Index* kept,
    Both* kept_sides) {
  const Index first = ys.front() - ys.front() % kKeptRows;
  std::uint32_t lanes = 0;
  for (const Index y : ys) lanes |= std::uint32_t{1} << (y - first);
  const std::uint64_t up_a = c.gains.up_count(a);
  const std::uint64_t down_a = c.gains.down_count(a);
  const __m512i up_a_v = _mm512_set1_epi64(static_cast<long long>(up_a));
  const __m512i down_a_v = _mm512_set1_epi64(static_cast<long long>(down_a));
  const __m512i floor_v = _mm512_set1_epi64(static_cast<long long>(floor));
  const std::uint16_t* weights = c.across + static_cast<std::size_t>(a) * kKeptRows;
  // Row y's weight at a is the cone above y less the part shared with a's: the side above
  // of (y, a); that of (a, y) is a's cone less the same part. Each bound first takes the
  // whole cone below.
  std::uint32_t waiting = 0;
  for (std::size_t q = 0; q < kKeptRows / 8; ++q) {
    const auto in = static_cast<__mmask8>(lanes >> (8 * q));
    if (in == 0) continue;
    const __m512i w = _mm512_maskz_cvtepu16_epi64(
        0xff, _mm_loadu_si128(reinterpret_cast<const __m128i*>(weights + 8 * q)));
    const __m512i up_y = _mm512_loadu_si512(c.slot_up + 8 * q);
    const __m512i down_y = _mm512_loadu_si512(c.slot_down + 8 * q);
    const __m512i from_y = _mm512_maskz_mul_epu32(0xff, w, down_a_v);
    const __m512i from_a =
        _mm512_maskz_mul_epu32(0xff, _mm512_add_epi64(_mm512_sub_epi64(up_a_v, up_y), w), down_y);
    const __mmask8 reach = _mm512_mask_cmpge_epu64_mask(
        _mm512_mask_cmpge_epu64_mask(in, from_y, floor_v), from_a, floor_v);
    waiting |= static_cast<std::uint32_t>(reach) << (8 * q);
  }
  std::size_t n = 0;
  const std::size_t words = first / 64 + 1;
  while (waiting != 0) {
    std::size_t at[8];
    const std::uint64_t* rows[8];
    std::size_t group = 0;
    for (; waiting != 0 && group < 8; waiting &= waiting - 1)
      at[group++] = static_cast<std::size_t>(std::countr_zero(waiting));
    for (std::size_t i = 0; i < 8; ++i)
      rows[i] = c.down + (first + at[std::min(i, group - 1)]) * c.width;
    std::uint64_t down_shared[8];
    eight_counts(c.down + static_cast<std::size_t>(a) * c.width, rows, 0, words, down_shared);
    for (std::size_t i = 0; i < group; ++i) {
      const std::size_t slot = at[i];
      const std::uint64_t up_shared = c.slot_up[slot] - weights[slot];
      const Both sides{{up_a - up_shared, c.slot_down[slot] - down_shared[i]},
                       {c.slot_up[slot] - up_shared, down_a - down_shared[i]}};
      if (std::min(sides.toward.bound(), sides.from.bound()) < floor) continue;
      kept_sides[n] = sides;
      kept[n++] = first + static_cast<Index>(slot);
    }
  }
  return n;
}

// The screen of row a, weighed one from another, against every component past it apart
// from it (with `only`, those flagged there unless a is): sixteen pairs an instruction
// from a's weights and the cones' sizes; then the bounds again with the least the cones
// below share by their bands (bands of p and q members of b share p + q - b at least),
// which most pairs past the first bounds fail before their rows are read; then the shared
// cones below of eight at once. Answers as `screened`, in order.
__attribute__((target("avx512f,avx512vpopcntdq"))) std::size_t screened_after_wide(
    const Cones& c, Index a, const std::uint16_t* weights, const PairGains::Screening& shared,
    const std::uint64_t* only, const std::uint64_t* among, std::uint64_t floor, Index* kept,
    Both* kept_sides) {
  static_assert(PairGains::kBands == 8, "bands are read as one 128-bit word");
  const std::uint32_t* up_counts = shared.up_counts.data();
  const std::uint32_t* down_counts = shared.down_counts.data();
  const std::uint16_t* bands = shared.down_bands.data();
  const __m128i band_sizes = _mm_loadu_si128(reinterpret_cast<const __m128i*>(shared.band_sizes));
  const __m128i bands_a =
      _mm_loadu_si128(reinterpret_cast<const __m128i*>(bands + static_cast<std::size_t>(a) * 8));
  // Every bound is below 2^30 while rows are weighed.
  if (floor > std::numeric_limits<std::uint32_t>::max()) return 0;
  const std::uint64_t up_a = c.gains.up_count(a);
  const std::uint64_t down_a = c.gains.down_count(a);
  const __m512i up_a_v = _mm512_set1_epi32(static_cast<int>(up_a));
  const __m512i down_a_v = _mm512_set1_epi32(static_cast<int>(down_a));
  const __m512i floor_v = _mm512_set1_epi32(static_cast<int>(floor));
  const std::uint64_t* apart = c.apart + static_cast<std::size_t>(a) * c.width;
  const bool all = only == nullptr || ((only[a / 64] >> (a % 64)) & 1) != 0;
  const std::uint64_t* down_row = c.down + static_cast<std::size_t>(a) * c.width;
  const std::size_t words = a / 64 + 1;
  std::size_t n = 0;
  // Pairs waiting for their cones below, eight settled at a time while the next eight's rows
  // are fetched.
  Index waiting[16];
  std::size_t count = 0;
  const auto settle = [&](std::size_t settled) {
    const std::uint64_t* rows[8];
    for (std::size_t i = 0; i < 8; ++i)
      rows[i] = c.down + static_cast<std::size_t>(waiting[std::min(i, settled - 1)]) * c.width;
    std::uint64_t down_shared[8];
    eight_counts(down_row, rows, 0, words, down_shared);
    for (std::size_t i = 0; i < settled; ++i) {
      const Index y = waiting[i];
      const std::uint64_t up_shared = up_a - weights[y];
      const Both sides{{up_a - up_shared, down_counts[y] - down_shared[i]},
                       {up_counts[y] - up_shared, down_a - down_shared[i]}};
      if (std::min(sides.toward.bound(), sides.from.bound()) < floor) continue;
      kept_sides[n] = sides;
      kept[n++] = y;
    }
    count -= settled;
    for (std::size_t i = 0; i < count; ++i) waiting[i] = waiting[settled + i];
  };
  for (std::size_t k = a / 64; k < c.width; ++k) {
    std::uint64_t bits = apart[k];
    if (k == a / 64) bits &= ~((std::uint64_t{2} << (a % 64)) - 1);
    if (!all) bits &= only[k];
    if (among != nullptr) bits &= among[k];
    for (std::size_t q = 0; q < 4 && bits >> (16 * q) != 0; ++q) {
      const auto in = static_cast<__mmask16>(bits >> (16 * q));
      if (in == 0) continue;
      const std::size_t at = k * 64 + 16 * q;
      const __m512i w = _mm512_maskz_cvtepu16_epi32(
          0xffff, _mm256_loadu_si256(reinterpret_cast<const __m256i*>(weights + at)));
      const __m512i up_y = _mm512_loadu_si512(up_counts + at);
      const __m512i down_y = _mm512_loadu_si512(down_counts + at);
      // (a, y) over y's whole cone below, and (y, a) over a's.
      const __m512i toward = _mm512_mullo_epi32(w, down_y);
      const __m512i from = _mm512_mullo_epi32(_mm512_add_epi32(_mm512_sub_epi32(up_y, up_a_v), w),
                                              down_a_v);
      auto reach = static_cast<std::uint32_t>(_mm512_mask_cmpge_epu32_mask(
          _mm512_mask_cmpge_epu32_mask(in, toward, floor_v), from, floor_v));
      for (; reach != 0; reach &= reach - 1) {
        const std::size_t y = at + static_cast<std::size_t>(std::countr_zero(reach));
        // Every sum fits sixteen bits: a band holds at most 4,096 components.
        __m128i least = _mm_subs_epu16(
            _mm_adds_epu16(bands_a,
                           _mm_loadu_si128(reinterpret_cast<const __m128i*>(bands + y * 8))),
            band_sizes);
        least = _mm_add_epi16(least, _mm_srli_si128(least, 8));
        least = _mm_add_epi16(least, _mm_srli_si128(least, 4));
        least = _mm_add_epi16(least, _mm_srli_si128(least, 2));
        const std::uint64_t shared_least = static_cast<std::uint16_t>(_mm_cvtsi128_si32(least));
        const std::uint64_t up_shared = up_a - weights[y];
        if (std::min((up_a - up_shared) * (down_counts[y] - shared_least),
                     (up_counts[y] - up_shared) * (down_a - shared_least)) < floor)
          continue;
        for (std::size_t w = 0; w < words; w += 8)
          _mm_prefetch(reinterpret_cast<const char*>(c.down + y * c.width + w), _MM_HINT_T0);
        waiting[count++] = static_cast<Index>(y);
        if (count == 16) settle(8);
      }
    }
  }
  while (count > 0) settle(std::min<std::size_t>(count, 8));
  return n;
}

// Most pairs screened fall short, and the shared words are densest far from the pair (far
// above both, far below both), so those are counted first and the bounds are checked
// every few words: a pair short of the floor is mostly known before its cones are read.
template <class Count>
[[gnu::always_inline]] inline std::size_t screened(const Cones& c, Index a,
                                                   std::span<const Index> ys, std::uint64_t floor,
                                                   Index* kept, Both* kept_sides, Count bits) {
  if constexpr (std::is_same_v<Count, WideBits>) {
    if (by_column(c, a, ys)) return screened_across(c, a, ys, floor, kept, kept_sides);
  }
  constexpr std::size_t kStride = 8;
  const std::uint64_t up_a_count = c.gains.up_count(a);
  const std::uint64_t down_a_count = c.gains.down_count(a);
  const bool a_alone = a >= c.related;
  const std::uint64_t* up_a = a_alone ? nullptr : c.up + a * c.width;
  const std::uint64_t* down_a = a_alone ? nullptr : c.down + a * c.width;
  // A weighed row of either end gives the pair's shared cone above without reading it.
  const bool a_weighed = !a_alone && c.weighed != nullptr && c.weighed[a % c.slots] == a;
  std::size_t n = 0;
  for (const Index b : ys) {
    const std::uint64_t up_b_count = c.gains.up_count(b);
    const std::uint64_t down_b_count = c.gains.down_count(b);
    const auto short_of = [&](std::uint64_t up_shared, std::uint64_t down_shared) {
      return std::min((up_a_count - up_shared) * (down_b_count - down_shared),
                      (up_b_count - up_shared) * (down_a_count - down_shared)) < floor;
    };
    if (short_of(0, 0)) continue;
    if (a_alone || b >= c.related) {
      kept_sides[n] = apart(c.gains, a, b);
      kept[n++] = b;
      continue;
    }
    const std::uint64_t* up_b = c.up + b * c.width;
    const std::uint64_t* down_b = c.down + b * c.width;
    std::uint64_t up_shared = 0;
    bool short_now = false;
    const std::size_t up_first = std::max(a, b) / 64;
    const std::uint16_t* weights_a = a_weighed ? weights_of_row(c, a, b) : nullptr;
    const std::uint16_t* weights_b = weights_a == nullptr ? weights_of_row(c, b, a) : nullptr;
    if (weights_a != nullptr || weights_b != nullptr) {
      up_shared = weights_a != nullptr ? up_a_count - weights_a[b] : up_b_count - weights_b[a];
      short_now = short_of(up_shared, 0);
    }
    for (std::size_t w = weights_a != nullptr || weights_b != nullptr ? up_first : c.width;
         w > up_first && !short_now;) {
      const std::size_t stop = w - up_first > kStride ? w - kStride : up_first;
      up_shared += count_and_words(up_a + stop, up_b + stop, w - stop, bits);
      w = stop;
      short_now = short_of(up_shared, 0);
    }
    if (short_now) continue;
    if constexpr (std::is_same_v<Count, WideBits>) {
      kept_sides[n].toward = {up_shared, kWaiting};
      kept[n++] = b;
      continue;
    }
    std::uint64_t down_shared = 0;
    const std::size_t down_end = std::min(a, b) / 64 + 1;
    for (std::size_t w = 0; w < down_end && !short_now;) {
      const std::size_t stop = std::min(down_end, w + kStride);
      down_shared += count_and_words(down_a + w, down_b + w, stop - w, bits);
      w = stop;
      short_now = short_of(up_shared, down_shared);
    }
    if (short_now) continue;
    kept_sides[n] = {{up_a_count - up_shared, down_b_count - down_shared},
                     {up_b_count - up_shared, down_a_count - down_shared}};
    kept[n++] = b;
  }
  if constexpr (std::is_same_v<Count, WideBits>) {
    return settled(c, a, floor, kept, kept_sides, n);
  }
  return n;
}

// The weights (see the header) of rows first + k for each bit k of `rows`, first a multiple
// of 32: row a's at w + (a - first) * 64 * c.width, w[y] for each y apart from a; the
// places of other components keep whatever they held. Rows are weighed together so that
// each y's cone above is read once for all.
template <class Count>
[[gnu::always_inline]] inline void weights_of(const Cones& c, const std::uint64_t* apart,
                                              Index first, std::uint32_t rows, std::uint16_t* w,
                                              std::uint16_t* across, Count bits) {
  const std::size_t row_words = c.width * 64;
  const std::size_t word = first / 64;
  const std::size_t shift = first % 64;
  for (std::size_t y = 0; y < c.related; ++y) {
    // Apartness is symmetric: y's own row says which of the rows it stands apart from.
    auto here = static_cast<std::uint32_t>(apart[y * c.width + word] >> shift) & rows;
    const std::uint64_t* up_y = c.up + y * c.width;
    for (; here != 0; here &= here - 1) {
      const auto k = static_cast<std::size_t>(std::countr_zero(here));
      const std::size_t a = first + k;
      const std::size_t from = std::max(a, y) / 64;
      w[k * row_words + y] = across[y * kKeptRows + k] = static_cast<std::uint16_t>(
          c.gains.up_count(static_cast<Index>(a)) -
          count_and_words(c.up + a * c.width + from, up_y + from, c.width - from, bits));
    }
  }
}

// Eight rows of a block against y's cone above at once, each y's words read once for them
// and its next rows fetched ahead: the weighing reads every row of the graph for each block
// and would otherwise wait on memory for most of it.
__attribute__((target("avx512f,avx512vpopcntdq"))) void weights_wide(const Cones& c,
                                                                     const std::uint64_t* apart,
                                                                     Index first,
                                                                     std::uint32_t rows,
                                                                     std::uint16_t* w,
                                                                     std::uint16_t* across) {
  constexpr std::size_t kAhead = 4;
  const std::size_t row_words = c.width * 64;
  const std::size_t word = first / 64;
  const std::size_t shift = first % 64;
  // The rows of the block all lie in word `first / 64`, so y's pair with each of them
  // reads the cones above from the same word.
  for (std::size_t y = 0; y < c.related; ++y) {
    if (y + kAhead < c.related) {
      const std::size_t ahead = y + kAhead;
      const std::uint64_t* up_ahead = c.up + ahead * c.width;
      for (std::size_t k = std::max<std::size_t>(first, ahead) / 64; k < c.width; k += 8)
        _mm_prefetch(reinterpret_cast<const char*>(up_ahead + k), _MM_HINT_T0);
      if (ahead + kAhead < c.related) {
        _mm_prefetch(reinterpret_cast<const char*>(apart + (ahead + kAhead) * c.width + word),
                     _MM_HINT_T0);
      }
    }
    auto here = static_cast<std::uint32_t>(apart[y * c.width + word] >> shift) & rows;
    if (here == 0) continue;
    const std::size_t from = std::max<std::size_t>(first, y) / 64;
    const std::uint64_t* up_y = c.up + y * c.width;
    std::size_t ks[32];
    std::size_t count = 0;
    for (; here != 0; here &= here - 1) ks[count++] = static_cast<std::size_t>(std::countr_zero(here));
    for (std::size_t g = 0; g < count; g += 8) {
      const std::size_t in_group = std::min<std::size_t>(8, count - g);
      // A short group repeats its last row; those lanes are not written.
      const std::uint64_t* r[8];
      for (std::size_t i = 0; i < 8; ++i)
        r[i] = c.up + (first + ks[g + std::min(i, in_group - 1)]) * c.width;
      std::uint64_t shared[8];
      eight_counts(up_y, r, from, c.width, shared);
      for (std::size_t i = 0; i < in_group; ++i) {
        const std::size_t at = ks[g + i];
        w[at * row_words + y] = across[y * kKeptRows + at] = static_cast<std::uint16_t>(
            c.gains.up_count(static_cast<Index>(first + at)) - shared[i]);
      }
    }
  }
}

// Bit j of each weight of a row, as rows of words: the weight at y is the sum over j of 2^j
// times bit y of plane j. Only the places apart from the row's own component are read.
void planes_portable(const std::uint16_t* w, const std::uint64_t* apart, std::size_t width,
                     std::size_t planes, std::uint64_t* out) {
  for (std::size_t k = 0; k < width; ++k) {
    for (std::size_t j = 0; j < planes; ++j) out[j * width + k] = 0;
    for (std::uint64_t bits = apart[k]; bits != 0; bits &= bits - 1) {
      const auto at = static_cast<std::size_t>(std::countr_zero(bits));
      const std::uint64_t bit = std::uint64_t{1} << at;
      for (std::uint32_t v = w[k * 64 + at], j = 0; v != 0; v >>= 1, ++j)
        if ((v & 1) != 0) out[j * width + k] |= bit;
    }
  }
}

__attribute__((target("avx512f"))) void planes_wide(const std::uint16_t* w,
                                                    const std::uint64_t* apart, std::size_t width,
                                                    std::size_t planes, std::uint64_t* out) {
  for (std::size_t k = 0; k < width; ++k) {
    const std::uint64_t keep = apart[k];
    if (keep == 0) {
      for (std::size_t j = 0; j < planes; ++j) out[j * width + k] = 0;
      continue;
    }
    __m512i v[4];
    for (int q = 0; q < 4; ++q) {
      v[q] = _mm512_maskz_cvtepu16_epi32(
          0xffff, _mm256_loadu_si256(reinterpret_cast<const __m256i*>(w + k * 64 + 16 * q)));
    }
    for (std::size_t j = 0; j < planes; ++j) {
      const __m512i bit = _mm512_set1_epi32(1 << j);
      std::uint64_t word = 0;
      for (int q = 0; q < 4; ++q)
        word |= static_cast<std::uint64_t>(_mm512_test_epi32_mask(v[q], bit)) << (16 * q);
      out[j * width + k] = word & keep;
    }
  }
}

// Adds to counts by planes (bit j of the count at y is bit y of plane j, planes `width`
// words apart) one for each of `n` rows that holds y, row i's bits all in its first
// ends[i] words. Rows go fifteen at a time through a tree of full adders, whose four-bit
// sums then ripple up the planes; short batches read `zero`.
// The four-bit sums of fifteen words r[0..14], bit by bit, into out[0..3]: eleven full
// adders of SUM (the odd bit of three) and CARRY (the majority), of type T.
#define PARIMONDE_FIFTEEN_INTO(T, SUM, CARRY, r, out)                                  \
  do {                                                                                 \
    T ones_[5];                                                                        \
    T twos_[7];                                                                        \
    for (std::size_t i_ = 0; i_ < 5; ++i_) {                                           \
      ones_[i_] = SUM(r[3 * i_], r[3 * i_ + 1], r[3 * i_ + 2]);                        \
      twos_[i_] = CARRY(r[3 * i_], r[3 * i_ + 1], r[3 * i_ + 2]);                      \
    }                                                                                  \
    const T one_ = SUM(ones_[0], ones_[1], ones_[2]);                                  \
    twos_[5] = CARRY(ones_[0], ones_[1], ones_[2]);                                    \
    (out)[0] = SUM(one_, ones_[3], ones_[4]);                                          \
    twos_[6] = CARRY(one_, ones_[3], ones_[4]);                                        \
    const T two_ = SUM(twos_[0], twos_[1], twos_[2]);                                  \
    const T four0_ = CARRY(twos_[0], twos_[1], twos_[2]);                              \
    const T two1_ = SUM(twos_[3], twos_[4], twos_[5]);                                 \
    const T four1_ = CARRY(twos_[3], twos_[4], twos_[5]);                              \
    (out)[1] = SUM(two_, two1_, twos_[6]);                                             \
    const T four2_ = CARRY(two_, two1_, twos_[6]);                                     \
    (out)[2] = SUM(four0_, four1_, four2_);                                            \
    (out)[3] = CARRY(four0_, four1_, four2_);                                          \
  } while (false)

inline std::uint64_t sum3(std::uint64_t a, std::uint64_t b, std::uint64_t c) { return a ^ b ^ c; }
inline std::uint64_t carry3(std::uint64_t a, std::uint64_t b, std::uint64_t c) {
  return (a & b) | (c & (a ^ b));
}

// The words of a batch of fifteen rows from `first` that hold any of their bits.
inline std::size_t batch_words(const std::uint32_t* ends, std::size_t first, std::size_t n) {
  std::size_t words = 0;
  for (std::size_t i = first; i < std::min(n, first + 15); ++i)
    words = std::max<std::size_t>(words, ends[i]);
  return words;
}

void add_rows_portable(std::uint64_t* counts, std::size_t planes, std::size_t width,
                       const std::uint64_t* const* rows, const std::uint32_t* ends, std::size_t n,
                       const std::uint64_t* zero) {
  for (std::size_t first = 0; first < n; first += 15) {
    const std::uint64_t* r[15];
    for (std::size_t i = 0; i < 15; ++i) r[i] = first + i < n ? rows[first + i] : zero;
    for (std::size_t k = 0, held = batch_words(ends, first, n); k < held; ++k) {
      std::uint64_t words[15];
      for (std::size_t i = 0; i < 15; ++i) words[i] = r[i][k];
      std::uint64_t bits[4];
      PARIMONDE_FIFTEEN_INTO(std::uint64_t, sum3, carry3, words, bits);
      std::uint64_t carry = 0;
      for (std::size_t j = 0; j < planes && (j < 4 || carry != 0); ++j) {
        std::uint64_t& plane = counts[j * width + k];
        const std::uint64_t bit = j < 4 ? bits[j] : 0;
        const std::uint64_t next = carry3(plane, bit, carry);
        plane = sum3(plane, bit, carry);
        carry = next;
      }
    }
  }
}

__attribute__((target("avx512f"))) inline __m512i sum3_wide(__m512i a, __m512i b, __m512i c) {
  return _mm512_ternarylogic_epi64(a, b, c, 0x96);
}

__attribute__((target("avx512f"))) inline __m512i carry3_wide(__m512i a, __m512i b, __m512i c) {
  return _mm512_ternarylogic_epi64(a, b, c, 0xe8);
}

// Eight words a step, the next batch's rows fetched while one is added: the rows lie
// anywhere in the graph's cones below.
__attribute__((target("avx512f"))) void add_rows_wide(std::uint64_t* counts, std::size_t planes,
                                                      std::size_t width,
                                                      const std::uint64_t* const* rows,
                                                      const std::uint32_t* ends, std::size_t n,
                                                      const std::uint64_t* zero) {
  for (std::size_t first = 0; first < n; first += 15) {
    const std::uint64_t* r[15];
    for (std::size_t i = 0; i < 15; ++i) r[i] = first + i < n ? rows[first + i] : zero;
    for (std::size_t i = first + 15; i < std::min(n, first + 30); ++i) {
      for (std::size_t k = 0; k < ends[i]; k += 8)
        _mm_prefetch(reinterpret_cast<const char*>(rows[i] + k), _MM_HINT_T0);
    }
    const std::size_t words = batch_words(ends, first, n);
    for (std::size_t k = 0; k < words; k += 8) {
      const auto lanes = static_cast<__mmask8>(k + 8 <= words ? 0xff : (1u << (words - k)) - 1);
      __m512i a[15];
      for (std::size_t i = 0; i < 15; ++i) a[i] = _mm512_maskz_loadu_epi64(lanes, r[i] + k);
      __m512i bits[4];
      PARIMONDE_FIFTEEN_INTO(__m512i, sum3_wide, carry3_wide, a, bits);
      __m512i carry = _mm512_setzero_si512();
      for (std::size_t j = 0; j < planes; ++j) {
        std::uint64_t* at = counts + j * width + k;
        const __m512i plane = _mm512_maskz_loadu_epi64(lanes, at);
        if (j < 4) {
          _mm512_mask_storeu_epi64(at, lanes, sum3_wide(plane, bits[j], carry));
          carry = carry3_wide(plane, bits[j], carry);
        } else {
          // Past the sums' own bits only a carry changes a plane, and it soon runs out.
          if (_mm512_test_epi64_mask(carry, carry) == 0) break;
          _mm512_mask_storeu_epi64(at, lanes, _mm512_xor_si512(plane, carry));
          carry = _mm512_and_si512(plane, carry);
        }
      }
    }
  }
}

#undef PARIMONDE_FIFTEEN_INTO

// Row a's weights from its counts: |up(a)| less the count, at each component apart from a,
// by planes (a borrowing subtraction plane by plane), and as numbers from word `from` on.
void weights_from_counts(const std::uint64_t* counts, std::size_t planes, std::size_t width,
                         std::uint64_t up_a, const std::uint64_t* apart, std::uint64_t* out,
                         std::uint16_t* weights, std::size_t from) {
  for (std::size_t k = 0; k < width; ++k) {
    std::uint64_t borrow = 0;
    for (std::size_t j = 0; j < planes; ++j) {
      const std::uint64_t u = ((up_a >> j) & 1) != 0 ? ~std::uint64_t{0} : 0;
      const std::uint64_t c = counts[j * width + k];
      out[j * width + k] = (u ^ c ^ borrow) & apart[k];
      borrow = (~u & (c | borrow)) | (c & borrow);
    }
  }
  for (std::size_t k = from; k < width; ++k) {
    for (std::size_t b = 0; b < 64; ++b) {
      std::uint32_t v = 0;
      for (std::size_t j = 0; j < planes; ++j)
        v |= static_cast<std::uint32_t>((out[j * width + k] >> b) & 1) << j;
      weights[k * 64 + b] = static_cast<std::uint16_t>(v);
    }
  }
}

__attribute__((target("avx512f,avx512bw"))) void weights_from_counts_wide(
    const std::uint64_t* counts, std::size_t planes, std::size_t width, std::uint64_t up_a,
    const std::uint64_t* apart, std::uint64_t* out, std::uint16_t* weights, std::size_t from) {
  for (std::size_t k = 0; k < width; k += 8) {
    const auto lanes = static_cast<__mmask8>(k + 8 <= width ? 0xff : (1u << (width - k)) - 1);
    const __m512i keep = _mm512_maskz_loadu_epi64(lanes, apart + k);
    __m512i borrow = _mm512_setzero_si512();
    for (std::size_t j = 0; j < planes; ++j) {
      const __m512i u = _mm512_set1_epi64(((up_a >> j) & 1) != 0 ? -1 : 0);
      const __m512i c = _mm512_maskz_loadu_epi64(lanes, counts + j * width + k);
      _mm512_mask_storeu_epi64(out + j * width + k, lanes,
                               _mm512_and_si512(sum3_wide(u, c, borrow), keep));
      // Borrow out of u - c - borrow: u clear and either set, or both set.
      borrow = _mm512_ternarylogic_epi64(u, c, borrow, 0x8e);
    }
  }
  // Thirty-two weights an instruction, each plane adding its bit where the plane has it.
  for (std::size_t k = from; k < width; ++k) {
    for (std::size_t q = 0; q < 2; ++q) {
      __m512i v = _mm512_setzero_si512();
      for (std::size_t j = 0; j < planes; ++j) {
        const auto bits = static_cast<__mmask32>(out[j * width + k] >> (32 * q));
        v = _mm512_mask_add_epi16(v, bits, v, _mm512_set1_epi16(static_cast<short>(1 << j)));
      }
      _mm512_storeu_si512(weights + k * 64 + 32 * q, v);
    }
  }
}

// The bits set in row AND each of planes top, top - 1, ... (count of them, at most 4; planes
// `width` words apart) over `words` words, to out[0..count); here in one pass over the row for
// all of them.
__attribute__((target("avx512f,avx512vpopcntdq"))) void plane_counts_wide(
    const std::uint64_t* planes, std::size_t width, std::size_t top, std::size_t count,
    const std::uint64_t* row, std::size_t words, std::uint64_t* out) {
  const std::uint64_t* p[4];
  for (std::size_t i = 0; i < 4; ++i) p[i] = planes + (top - std::min(i, count - 1)) * width;
  __m512i s0 = _mm512_setzero_si512(), s1 = s0, s2 = s0, s3 = s0;
  for (std::size_t k = 0; k < words; k += 8) {
    const auto lanes = static_cast<__mmask8>(k + 8 <= words ? 0xff : (1u << (words - k)) - 1);
    const __m512i v = _mm512_maskz_loadu_epi64(lanes, row + k);
    s0 = add_and(s0, v, p[0] + k, lanes);
    s1 = add_and(s1, v, p[1] + k, lanes);
    s2 = add_and(s2, v, p[2] + k, lanes);
    s3 = add_and(s3, v, p[3] + k, lanes);
  }
  const __m512i sums = sum_halves(sum_halves(sum_pairs(s0, s1), sum_pairs(s2, s3)),
                                  _mm512_setzero_si512());
  std::uint64_t lanes_out[8];
  _mm512_storeu_si512(lanes_out, sums);
  for (std::size_t i = 0; i < count; ++i) out[i] = lanes_out[i];
}

struct PortableBits {
  std::uint64_t operator()(std::uint64_t x) const {
    return static_cast<std::uint64_t>(std::popcount(x));
  }
};

// Becomes the instruction only where inlined into a function built with it.
struct CountedBits {
  [[gnu::always_inline]] std::uint64_t operator()(std::uint64_t x) const {
    return static_cast<std::uint64_t>(__builtin_popcountll(x));
  }
};

// The same, a plane a pass.
template <class Count>
[[gnu::always_inline]] inline void plane_counts_of(const std::uint64_t* planes, std::size_t width,
                                                   std::size_t top, std::size_t count,
                                                   const std::uint64_t* row, std::size_t words,
                                                   std::uint64_t* out, Count bits) {
  for (std::size_t i = 0; i < count; ++i)
    out[i] = count_and_words(planes + (top - i) * width, row, words, bits);
}

void plane_counts_portable(const std::uint64_t* planes, std::size_t width, std::size_t top,
                           std::size_t count, const std::uint64_t* row, std::size_t words,
                           std::uint64_t* out) {
  plane_counts_of(planes, width, top, count, row, words, out, PortableBits{});
}
__attribute__((target("popcnt"), flatten)) void plane_counts_counted(
    const std::uint64_t* planes, std::size_t width, std::size_t top, std::size_t count,
    const std::uint64_t* row, std::size_t words, std::uint64_t* out) {
  plane_counts_of(planes, width, top, count, row, words, out, CountedBits{});
}

// One build of the counting loops for each kind of processor: the portable one, one with
// the population-count instruction, and one that counts eight words at once. The last two
// inline the count into a function built for it; a whole run of words is bit_count's.
Both sides_portable(const Cones& c, Index a, Index b) { return sides_of(c, a, b, PortableBits{}); }
void weights_portable(const Cones& c, const std::uint64_t* apart, Index first, std::uint32_t rows,
                      std::uint16_t* w, std::uint16_t* across) {
  weights_of(c, apart, first, rows, w, across, PortableBits{});
}
__attribute__((target("popcnt"), flatten)) void weights_counted(const Cones& c,
                                                               const std::uint64_t* apart,
                                                               Index first, std::uint32_t rows,
                                                               std::uint16_t* w,
                                                               std::uint16_t* across) {
  weights_of(c, apart, first, rows, w, across, CountedBits{});
}
std::size_t screened_portable(const Cones& c, Index a, std::span<const Index> ys,
                              std::uint64_t floor, Index* kept, Both* kept_sides) {
  return screened(c, a, ys, floor, kept, kept_sides, PortableBits{});
}

#define PARIMONDE_COUNTING_BUILD(suffix, target_list, policy)                         \
  __attribute__((target(target_list), flatten))                                       \
  Both sides_##suffix(const Cones& c, Index a, Index b) {                             \
    return sides_of(c, a, b, policy{});                                               \
  }                                                                                   \
  __attribute__((target(target_list), flatten))                                       \
  std::size_t screened_##suffix(const Cones& c, Index a, std::span<const Index> ys,   \
                                std::uint64_t floor, Index* kept, Both* kept_sides) { \
    return screened(c, a, ys, floor, kept, kept_sides, policy{});                     \
  }
PARIMONDE_COUNTING_BUILD(counted, "popcnt", CountedBits)
PARIMONDE_COUNTING_BUILD(wide, "popcnt,avx512f,avx512vpopcntdq", WideBits)
#undef PARIMONDE_COUNTING_BUILD

// Raises the credit of every member in `cone` over the words [from, to) to `taken`,
// answering what that takes off in all.
std::uint64_t credit_portable(std::uint32_t* credit, const PairGains::Word* from,
                              const PairGains::Word* to, const std::uint64_t* cone,
                              std::uint32_t taken) {
  std::uint64_t off = 0;
  for (const PairGains::Word* word = from; word != to; ++word) {
    std::uint32_t* at = credit + word->at * std::size_t{64};
    for (std::uint64_t bits = word->bits & cone[word->at]; bits != 0; bits &= bits - 1) {
      std::uint32_t& c = at[std::countr_zero(bits)];
      if (c < taken) {
        off += taken - c;
        c = taken;
      }
    }
  }
  return off;
}

// Sixteen members a step: the sides are dense, so a word holds tens of members.
__attribute__((target("avx512f"))) std::uint64_t credit_wide(std::uint32_t* credit,
                                                             const PairGains::Word* from,
                                                             const PairGains::Word* to,
                                                             const std::uint64_t* cone,
                                                             std::uint32_t taken) {
  const __m512i t = _mm512_set1_epi32(static_cast<int>(taken));
  __m512i off = _mm512_setzero_si512();
  for (const PairGains::Word* word = from; word != to; ++word) {
    const std::uint64_t bits = word->bits & cone[word->at];
    if (bits == 0) continue;
    std::uint32_t* at = credit + word->at * std::size_t{64};
    for (int k = 0; k < 4; ++k) {
      const auto members = static_cast<__mmask16>(bits >> (16 * k));
      const __m512i c = _mm512_loadu_si512(at + 16 * k);
      const __mmask16 short_of = _mm512_mask_cmplt_epu32_mask(members, c, t);
      const __m512i d = _mm512_maskz_sub_epi32(short_of, t, c);
      _mm512_mask_storeu_epi32(at + 16 * k, short_of, t);
      // Widened to 64 bits (the zeroing forms: the plain ones leave lanes undefined).
      const __m256i low = _mm512_maskz_extracti64x4_epi64(0xf, d, 0);
      const __m256i high = _mm512_maskz_extracti64x4_epi64(0xf, d, 1);
      off = _mm512_add_epi64(off, _mm512_maskz_cvtepu32_epi64(0xff, low));
      off = _mm512_add_epi64(off, _mm512_maskz_cvtepu32_epi64(0xff, high));
    }
  }
  return wide::sum_of_lanes(off);
}

// Credits of no member yet: every place of the side's words.
void clear_portable(std::uint32_t* credit, const PairGains::Word* from, const PairGains::Word* to) {
  for (const PairGains::Word* word = from; word != to; ++word) {
    std::uint32_t* at = credit + word->at * std::size_t{64};
    for (std::size_t k = 0; k < 64; ++k) at[k] = 0;
  }
}

__attribute__((target("avx512f"))) void clear_wide(std::uint32_t* credit,
                                                   const PairGains::Word* from,
                                                   const PairGains::Word* to) {
  const __m512i zero = _mm512_setzero_si512();
  for (const PairGains::Word* word = from; word != to; ++word) {
    std::uint32_t* at = credit + word->at * std::size_t{64};
    for (int k = 0; k < 4; ++k) _mm512_storeu_si512(at + 16 * k, zero);
  }
}

struct Way {
  Both (*sides)(const Cones&, Index, Index);
  std::size_t (*screen)(const Cones&, Index, std::span<const Index>, std::uint64_t, Index*, Both*);
  CountAnd dense;
  std::uint64_t (*credit)(std::uint32_t*, const PairGains::Word*, const PairGains::Word*,
                          const std::uint64_t*, std::uint32_t);
  void (*clear)(std::uint32_t*, const PairGains::Word*, const PairGains::Word*);
  void (*weights)(const Cones&, const std::uint64_t*, Index, std::uint32_t, std::uint16_t*,
                  std::uint16_t*);
  void (*planes)(const std::uint16_t*, const std::uint64_t*, std::size_t, std::size_t,
                 std::uint64_t*);
  void (*add_rows)(std::uint64_t*, std::size_t, std::size_t, const std::uint64_t* const*,
                   const std::uint32_t*, std::size_t, const std::uint64_t*);
  void (*from_counts)(const std::uint64_t*, std::size_t, std::size_t, std::uint64_t,
                      const std::uint64_t*, std::uint64_t*, std::uint16_t*, std::size_t);
  void (*plane_counts)(const std::uint64_t*, std::size_t, std::size_t, std::size_t,
                       const std::uint64_t*, std::size_t, std::uint64_t*);
};

Way way_of(PairGains::Counting counting) {
  switch (counting) {
    case PairGains::Counting::Portable:
      return {sides_portable,    screened_portable, count_and_by(counting),
              credit_portable,   clear_portable,    weights_portable,
              planes_portable,   add_rows_portable, weights_from_counts,
              plane_counts_portable};
    case PairGains::Counting::Instruction:
      return {sides_counted,     screened_counted, count_and_by(counting),
              credit_portable,   clear_portable,   weights_counted,
              planes_portable,   add_rows_portable, weights_from_counts,
              plane_counts_counted};
    case PairGains::Counting::Wide:
      return {sides_wide,    screened_wide, count_and_by(counting),
              credit_wide,   clear_wide,    weights_wide,
              planes_wide,   add_rows_wide, weights_from_counts_wide,
              plane_counts_wide};
  }
  return {sides_portable,    screened_portable, count_and_by(Counting::Portable),
          credit_portable,   clear_portable,    weights_portable,
          planes_portable,   add_rows_portable, weights_from_counts,
          plane_counts_portable};
}

}  // namespace

bool PairGains::can_count(Counting counting) { return kernel::can_count(counting); }

PairGains::Counting PairGains::best_counting() {
  for (Counting c : {Counting::Wide, Counting::Instruction})
    if (can_count(c)) return c;
  return Counting::Portable;
}

PairGains::PairGains(const PreferenceGraph& graph, const GainCounter& gains,
                     std::size_t worth_crediting, Counting counting, std::size_t weigh_after)
    : graph_(graph),
      gains_(gains),
      width_(graph.reachability().incomparable.words_per_row()),
      worth_crediting_(worth_crediting),
      counting_(can_count(counting) ? counting : best_counting()),
      weigh_after_(std::min<std::size_t>(weigh_after, 254)) {
  inner_at_.resize(width_);
  inner_bits_.resize(width_);
  inner_dense_.resize(width_);
  outer_.resize(width_);
  credit_.resize(width_ * 64);
}

PairGains::Both PairGains::sides(Index a, Index b) const {
  const Cones cones{gains_.up().words().data(), graph_.reachability().at_least.words().data(),
                    width_, graph_.reachability().related, gains_};
  return way_of(counting_).sides(cones, a, b);
}

std::size_t PairGains::screen(Index a, std::span<const Index> ys, std::uint64_t floor, Index* kept,
                              Both* kept_sides) const {
  const bool weighed = slots_ != 0;
  const Cones cones{gains_.up().words().data(),
                    graph_.reachability().at_least.words().data(),
                    width_,
                    graph_.reachability().related,
                    gains_,
                    weights_.data(),
                    weighed ? weighed_.data() : nullptr,
                    weighed ? slots_ : kKeptRows,
                    weighed && !walked_ ? across_.data() : nullptr,
                    slot_up_.data(),
                    slot_down_.data(),
                    walked_};
  return way_of(counting_).screen(cones, a, ys, floor, kept, kept_sides);
}

std::size_t PairGains::screen_column(Index b, std::span<const Index> xs, std::uint64_t floor,
                                     Index* kept, Both* kept_sides) const {
  // A search walks its columns in order, and each reads its own cone row below as far as
  // its rows go: the next one is fetched while this one is screened.
  const Reachability& r = graph_.reachability();
  if (b + 1 < r.related && !xs.empty()) {
    const std::uint64_t* next = r.at_least.row(b + 1).data();
    for (std::size_t k = 0; k <= std::min(xs.back(), b + 1) / 64; k += 8) __builtin_prefetch(next + k);
  }
  const std::size_t n = screen(b, xs, floor, kept, kept_sides);
  for (std::size_t k = 0; k < n; ++k) std::swap(kept_sides[k].toward, kept_sides[k].from);
  return n;
}

bool PairGains::weighs() const { return graph_.reachability().related <= kMostWeighed; }

void PairGains::make_slots(std::size_t slots) {
  if (slots_ != 0) return;
  slots_ = slots;
  const std::size_t related = graph_.reachability().related;
  weighed_.assign(slots_, static_cast<Index>(related));
  // Every weight is at most the size of a cone, so this many bits hold it.
  plane_count_ = static_cast<std::size_t>(std::bit_width(related));
  weights_.resize(slots_ * width_ * 64);
  planes_.resize(slots_ * plane_count_ * width_);
  slot_up_.resize(slots_);
  slot_down_.resize(slots_);
}

void PairGains::hold(Index a) {
  const std::size_t slot = a % slots_;
  weighed_[slot] = a;
  slot_up_[slot] = gains_.up_count(a);
  slot_down_[slot] = gains_.down_count(a);
}

void PairGains::weigh(Index first, std::uint32_t rows) {
  const std::size_t related = graph_.reachability().related;
  // Rows weighed one from another keep a single slot: no blocks there.
  make_slots(kKeptRows);
  if (slots_ != kKeptRows) return;
  for (std::size_t k = 0; k < kKeptRows; ++k) {
    if (first + k >= related || weighed_[k] == first + k) rows &= ~(std::uint32_t{1} << k);
  }
  if (rows == 0) return;
  if (across_.empty()) across_.resize(kKeptRows * width_ * 64);
  const Cones cones{gains_.up().words().data(), graph_.reachability().at_least.words().data(),
                    width_, related, gains_};
  const Way way = way_of(counting_);
  const std::uint64_t* apart = graph_.reachability().incomparable.words().data();
  way.weights(cones, apart, first, rows, weights_.data(), across_.data());
  for (std::uint32_t left = rows; left != 0; left &= left - 1) {
    const auto k = static_cast<std::size_t>(std::countr_zero(left));
    hold(first + static_cast<Index>(k));
    way.planes(weights_.data() + k * width_ * 64, apart + (first + k) * width_, width_,
               plane_count_, planes_.data() + k * plane_count_ * width_);
  }
}

void PairGains::weigh_rows(Index first) {
  if (weighs() && first % kKeptRows == 0) weigh(first, ~std::uint32_t{0});
}

PairGains::Walk PairGains::walk(const PreferenceGraph& graph, const GainCounter& gains) {
  const std::size_t related = graph.reachability().related;
  Walk out;
  if (related > kMostWeighed) return out;
  const std::size_t width = graph.reachability().at_least.words_per_row();
  const std::uint64_t* up = gains.up().words().data();
  // The members above a row nearest it in the numbering are mostly those with the largest
  // cones; a few of them are enough for a parent that leaves little to add.
  constexpr std::size_t kLooked = 48;
  out.parent.resize(related);
  // Each row's parent reads its own row only, so rows are shared out beyond a few hundred.
  constexpr std::size_t kRowsAThread = 256;
  support::in_parts(related, support::threads_for(related / kRowsAThread, support::usable_cores()),
                    [&](std::size_t from, std::size_t to) {
                      for (std::size_t a = from; a < to; ++a) {
                        Index best = static_cast<Index>(a);
                        std::uint64_t best_count = 0;
                        std::size_t looked = 0;
                        for (std::size_t k = a / 64; k < width && looked < kLooked; ++k) {
                          std::uint64_t bits = up[a * width + k];
                          if (k == a / 64) bits &= ~((std::uint64_t{2} << (a % 64)) - 1);
                          for (; bits != 0 && looked < kLooked; bits &= bits - 1, ++looked) {
                            const auto u = static_cast<Index>(
                                k * 64 + static_cast<std::size_t>(std::countr_zero(bits)));
                            if (gains.up_count(u) > best_count) {
                              best_count = gains.up_count(u);
                              best = u;
                            }
                          }
                        }
                        out.parent[a] = best;
                      }
                    });
  std::vector<std::size_t> children(related + 1, 0);
  for (std::size_t a = 0; a < related; ++a)
    if (out.parent[a] != a) ++children[out.parent[a] + 1];
  // Each row's children after it, depth first, so that a run of the order keeps its rows'
  // parents among the last weighed.
  for (std::size_t a = 0; a < related; ++a) children[a + 1] += children[a];
  std::vector<Index> child(children[related]);
  std::vector<std::size_t> next(children.begin(), children.end() - 1);
  for (std::size_t a = 0; a < related; ++a)
    if (out.parent[a] != a) child[next[out.parent[a]]++] = static_cast<Index>(a);
  out.order.reserve(related);
  std::vector<Index> stack;
  for (std::size_t root = 0; root < related; ++root) {
    if (out.parent[root] != root) continue;
    stack.push_back(static_cast<Index>(root));
    while (!stack.empty()) {
      const Index a = stack.back();
      stack.pop_back();
      out.order.push_back(a);
      for (std::size_t k = children[a + 1]; k-- > children[a];) stack.push_back(child[k]);
    }
  }
  return out;
}

PairGains::Screening PairGains::screening(const PreferenceGraph& graph,
                                          const GainCounter& gains) {
  const Reachability& r = graph.reachability();
  const std::size_t width = r.at_least.words_per_row();
  const std::size_t band_words = (width + kBands - 1) / kBands;
  Screening out;
  // Room for whole runs of sixteen, which the screens read at once.
  out.up_counts.assign(width * 64, 0);
  out.down_counts.assign(width * 64, 0);
  out.down_bands.assign(r.related * kBands, 0);
  for (std::size_t b = 0; b < kBands; ++b) {
    const std::size_t from = std::min(width, b * band_words);
    out.band_sizes[b] =
        static_cast<std::uint16_t>(64 * (std::min(width, from + band_words) - from));
  }
  const std::uint64_t* down = r.at_least.words().data();
  constexpr std::size_t kRowsAThread = 256;
  support::in_parts(
      r.related, support::threads_for(r.related / kRowsAThread, support::usable_cores()),
      [&](std::size_t from, std::size_t to) {
        for (std::size_t y = from; y < to; ++y) {
          out.up_counts[y] = static_cast<std::uint32_t>(gains.up_count(static_cast<Index>(y)));
          out.down_counts[y] = static_cast<std::uint32_t>(gains.down_count(static_cast<Index>(y)));
          for (std::size_t k = 0; k < width; ++k)
            out.down_bands[y * kBands + k / band_words] +=
                static_cast<std::uint16_t>(std::popcount(down[y * width + k]));
        }
      });
  return out;
}

void PairGains::weigh_after(const Walk& walk, Index a) {
  const std::size_t related = graph_.reachability().related;
  if (!weighs() || walk.parent.size() != related || a >= related) return;
  // One row at a time: a single slot.
  make_slots(1);
  if (path_.empty()) path_.assign(kDeepest, static_cast<Index>(related));
  // The rows from a up to one whose counts are kept, or to a row with nothing above, or as
  // far as the levels kept reach; each is counted from the one above it, the first from
  // its parent's counts or from nothing.
  std::vector<Index>& chain = chain_;
  chain.assign(1, a);
  std::size_t found = 0;  // the level above the chain's top, plus one; 0 for none
  for (;;) {
    const Index row = chain.back();
    const Index parent = walk.parent[row];
    if (parent == row) break;
    std::size_t level = depth_;
    while (level > lowest_ && path_[(level - 1) % kDeepest] != parent) --level;
    if (level > lowest_) {
      found = level;
      break;
    }
    if (chain.size() + 1 >= kDeepest) break;
    chain.push_back(parent);
  }
  const std::size_t state = plane_count_ * width_;
  const std::uint64_t* up = gains_.up().words().data();
  const std::uint64_t* down = graph_.reachability().at_least.words().data();
  if (zero_row_.size() != width_) zero_row_.assign(width_, 0);
  const Way way = way_of(counting_);
  std::uint64_t* counts = nullptr;
  for (std::size_t c = chain.size(); c-- > 0;) {
    const Index row = chain[c];
    const bool from_above = c + 1 < chain.size() || found > 0;
    const std::size_t at = c + 1 < chain.size() ? depth_ : found;
    if (!from_above) lowest_ = 0;
    if (counts_.size() < (std::min(at, kDeepest - 1) + 1) * state)
      counts_.resize((std::min(at, kDeepest - 1) + 1) * state);
    counts = counts_.data() + at % kDeepest * state;
    if (from_above) {
      const std::uint64_t* before = counts_.data() + (at - 1) % kDeepest * state;
      std::copy(before, before + state, counts);
    } else {
      std::fill(counts, counts + state, 0);
    }
    if (at + 1 - lowest_ > kDeepest) lowest_ = at + 1 - kDeepest;
    depth_ = at + 1;
    path_[at % kDeepest] = row;
    const std::uint64_t* up_row = up + static_cast<std::size_t>(row) * width_;
    const std::uint64_t* up_parent = up + static_cast<std::size_t>(walk.parent[row]) * width_;
    rows_below_.clear();
    row_ends_.clear();
    for (std::size_t k = row / 64; k < width_; ++k) {
      for (std::uint64_t bits = from_above ? up_row[k] & ~up_parent[k] : up_row[k]; bits != 0;
           bits &= bits - 1) {
        const std::size_t u = k * 64 + static_cast<std::size_t>(std::countr_zero(bits));
        rows_below_.push_back(down + u * width_);
        // A cone below holds nothing past its own component.
        row_ends_.push_back(static_cast<std::uint32_t>(u / 64 + 1));
      }
    }
    way.add_rows(counts, plane_count_, width_, rows_below_.data(), row_ends_.data(),
                 rows_below_.size(), zero_row_.data());
  }
  const std::size_t slot = a % slots_;
  way.from_counts(counts, plane_count_, width_, gains_.up_count(a),
                  graph_.reachability().incomparable.row(a).data(),
                  planes_.data() + slot * plane_count_ * width_,
                  weights_.data() + slot * width_ * 64, a / 64);
  hold(a);
  walked_ = true;
}

std::size_t PairGains::screen_after(Index a, const std::uint64_t* only,
                                    const std::uint64_t* among, std::uint64_t floor, Index* kept,
                                    Both* kept_sides) {
  const Reachability& r = graph_.reachability();
  const bool weighed = slots_ != 0 && a < r.related && weighed_[a % slots_] == a;
  if (weighed && counting_ == Counting::Wide) {
    if (shared_ == nullptr && own_.up_counts.empty()) own_ = screening(graph_, gains_);
    Cones cones{gains_.up().words().data(), r.at_least.words().data(), width_, r.related, gains_};
    cones.apart = r.incomparable.words().data();
    return screened_after_wide(cones, a, weights_.data() + a % slots_ * width_ * 64,
                               shared_ != nullptr ? *shared_ : own_, only, among, floor, kept,
                               kept_sides);
  }
  std::vector<Index>& ys = listed_;
  ys.clear();
  const bool all = only == nullptr || ((only[a / 64] >> (a % 64)) & 1) != 0;
  for (std::size_t k = a / 64; k < width_; ++k) {
    std::uint64_t bits = r.incomparable_word(a, k);
    if (k == a / 64) bits &= ~((std::uint64_t{2} << (a % 64)) - 1);
    if (!all) bits &= only[k];
    if (among != nullptr) bits &= among[k];
    for (; bits != 0; bits &= bits - 1) {
      const std::size_t y = k * 64 + static_cast<std::size_t>(std::countr_zero(bits));
      if (y >= r.related) break;
      ys.push_back(static_cast<Index>(y));
    }
  }
  return screen(a, ys, floor, kept, kept_sides);
}

std::uint64_t PairGains::row_gain(Index a, Index b, const Sides& sides, std::uint64_t floor) {
  if (sides.above == 1 || sides.below == 1 || sides.bound() < floor || !weighs())
    return gain(a, b, sides, floor);
  if (slots_ == 0 || weighed_[a % slots_] != a) {
    if (asked_.empty()) asked_.assign(graph_.reachability().related, 0);
    if (asked_[a] < weigh_after_) {
      ++asked_[a];
      return gain(a, b, sides, floor);
    }
    // The other rows of its block that pairs have asked for are weighed with it.
    const std::size_t place = a % kKeptRows;
    const Index first = a - static_cast<Index>(place);
    std::uint32_t rows = std::uint32_t{1} << place;
    for (std::size_t k = 0; k < kKeptRows && first + k < asked_.size(); ++k)
      if (asked_[first + k] != 0) rows |= std::uint32_t{1} << k;
    weigh(first, rows);
    if (weighed_[a % slots_] != a) return gain(a, b, sides, floor);
  }
  const std::size_t slot = a % slots_;
  // The weights over down(b) are those of B, each at most |A|: the planes past |A|'s bits
  // hold none of them. The planes are added from the top, and once the lower ones could not
  // lift the sum to the floor even if every member of B held all their bits, it stops.
  const std::uint64_t* planes = planes_.data() + slot * plane_count_ * width_;
  const std::uint64_t* down_b = graph_.reachability().at_least.row(b).data();
  const std::size_t words = b / 64 + 1;
  // A few planes a pass over b's row: most pairs are settled within the first pass.
  constexpr std::size_t kPlanesAPass = 4;
  const auto counts_of = way_of(counting_).plane_counts;
  std::uint64_t sum = 0;
  for (auto j = static_cast<std::size_t>(std::bit_width(sides.above)); j > 0;) {
    const std::size_t pass = std::min(j, kPlanesAPass);
    std::uint64_t counts[kPlanesAPass];
    counts_of(planes, width_, j - 1, pass, down_b, words, counts);
    for (std::size_t i = 0; i < pass; ++i) {
      --j;
      sum += counts[i] << j;
      const std::uint64_t lower = ((std::uint64_t{1} << j) - 1) * sides.below;
      if (sum + lower < floor) return sum + lower;
    }
  }
  return sum;
}

std::uint64_t PairGains::gain(Index a, Index b, const Sides& sides, std::uint64_t floor) {
  const std::uint64_t all = sides.bound();
  // A holds a itself, which is incomparable with all of B, and B holds b, incomparable
  // with all of A.
  // So does a pair with a component standing alone, which has no rows.
  if (sides.above == 1 || sides.below == 1 || all < floor) return all;
  const BitMatrix& down = graph_.reachability().at_least;
  const auto up_a = gains_.up_row(a);
  const auto up_b = gains_.up_row(b);
  const auto down_a = down.row(a);
  const auto down_b = down.row(b);
  // The smaller side is walked member by member; the other is kept as its non-zero words.
  const bool walk_above = sides.above <= sides.below;
  // Each has room for a whole row, so the words are written without a check.
  std::size_t outer_words = 0;
  std::size_t inner_words = 0;
  const auto keep = [&](bool outer, std::size_t w, std::uint64_t bits) {
    if (outer) {
      outer_[outer_words] = {static_cast<std::uint32_t>(w), bits};
      outer_words += bits != 0;
    } else {
      inner_at_[inner_words] = static_cast<std::uint32_t>(w);
      inner_bits_[inner_words] = bits;
      inner_dense_[w] = bits;
      inner_words += bits != 0;
    }
  };
  for (std::size_t w = a / 64; w < width_; ++w) keep(walk_above, w, up_a[w] & ~up_b[w]);
  for (std::size_t w = 0; w <= b / 64; ++w) keep(!walk_above, w, down_b[w] & ~down_a[w]);
  const std::span<const Word> outer(outer_.data(), outer_words);
  // Where the other side's words lie close together they are read as one run, which
  // counts eight words an instruction where the processor can; else word by word.
  const std::size_t run_from = inner_words == 0 ? 0 : inner_at_[0];
  const std::size_t run = inner_words == 0 ? 0 : inner_at_[inner_words - 1] + 1 - run_from;
  const bool as_run = run <= 2 * inner_words;
  const auto dense = way_of(counting_).dense;
  const auto taken_by = [&](const std::uint64_t* row) {
    return as_run ? dense(row + run_from, inner_dense_.data() + run_from, run)
                  : count_and_at(row, inner_at_.data(), inner_bits_.data(), inner_words);
  };
  // The pairs with y below x, taken off member by member of the walked side: x's own
  // cone below, or y's own cone above, over the other side's words.
  const BitMatrix& ahead = walk_above ? gains_.up() : down;
  // Crediting costs a pass over the side for each of the first members: worth it only where
  // walking the whole side would read many words.
  constexpr std::size_t kCrediting = 32;
  const std::uint64_t walked_count = walk_above ? sides.above : sides.below;
  std::uint64_t left = all;
  if (walked_count * inner_words < worth_crediting_) {
    // Without credits the members that take off most come first: x from the top down, y
    // from the bottom up, so a pair short of the floor is known soonest.
    const auto take = [&](std::size_t m) {
      left -= taken_by(walk_above ? down.row(m).data() : gains_.up_row(m).data());
      return left < floor;
    };
    if (walk_above) {
      for (auto word = outer.rbegin(); word != outer.rend(); ++word) {
        for (std::uint64_t bits = word->bits; bits != 0;) {
          const int top = 63 - std::countl_zero(bits);
          bits &= ~(std::uint64_t{1} << top);
          if (take(word->at * std::size_t{64} + static_cast<std::size_t>(top))) return left;
        }
      }
    } else {
      for (const Word& word : outer) {
        for (std::uint64_t bits = word.bits; bits != 0; bits &= bits - 1) {
          if (take(word.at * std::size_t{64} + std::countr_zero(bits))) return left;
        }
      }
    }
    return left;
  }
  // What one member takes off, every walked member of its own cone (above x, or below y)
  // takes off at least, so it is taken off for them at once and only the rest later: the
  // first members walked hold most of the side in their cones, and a pair short of the
  // floor is mostly known after a few of them.
  // Members are walked in the order above, each before its own cone (x upward in
  // component order, y downward), so a member credited is always one still to come.
  const Way way = way_of(counting_);
  way.clear(credit_.data(), outer.data(), outer.data() + outer.size());
  const auto credit = way.credit;
  std::size_t walked = 0;
  const auto take = [&](Index m, std::size_t at_word) {
    const std::uint64_t* row = walk_above ? down.row(m).data() : gains_.up_row(m).data();
    const auto taken = static_cast<std::uint32_t>(taken_by(row));
    std::uint32_t& own = credit_[m];
    left -= taken - own;
    if (walked++ < kCrediting && taken > own) {
      own = taken;
      // The cone lies on m's side of m's own word.
      const Word* from = walk_above ? outer.data() + at_word : outer.data();
      const Word* to = walk_above ? outer.data() + outer.size() : outer.data() + at_word + 1;
      left -= credit(credit_.data(), from, to, ahead.row(m).data(), taken);
    }
    return left < floor;
  };
  if (walk_above) {
    for (std::size_t k = 0; k < outer.size(); ++k) {
      for (std::uint64_t bits = outer[k].bits; bits != 0; bits &= bits - 1) {
        if (take(static_cast<Index>(outer[k].at * std::size_t{64} + std::countr_zero(bits)), k))
          return left;
      }
    }
  } else {
    for (std::size_t k = outer.size(); k-- > 0;) {
      for (std::uint64_t bits = outer[k].bits; bits != 0;) {
        const int top = 63 - std::countl_zero(bits);
        bits &= ~(std::uint64_t{1} << top);
        if (take(static_cast<Index>(outer[k].at * std::size_t{64} + static_cast<std::size_t>(top)),
                 k))
          return left;
      }
    }
  }
  return left;
}

}  // namespace parimonde::kernel
