#include "kernel/pair_gains.hpp"

#include <algorithm>
#include <bit>

#include <immintrin.h>

#include "kernel/bit_count.hpp"
#include "kernel/bit_count_wide.hpp"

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
  const std::uint32_t* weights = nullptr;  // the slots of weighed rows
  const Index* weighed = nullptr;          // the row in each slot
};

// Row x's weights, if it is weighed.
const std::uint32_t* weights_of_row(const Cones& c, Index x) {
  if (c.weighed == nullptr || c.weighed[x % kKeptRows] != x) return nullptr;
  return c.weights + x % kKeptRows * c.width * 64;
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

// Most pairs screened fall short, and the shared words are densest far from the pair (far
// above both, far below both), so those are counted first and the bounds are checked
// every few words: a pair short of the floor is mostly known before its cones are read.
template <class Count>
[[gnu::always_inline]] inline std::size_t screened(const Cones& c, Index a,
                                                   std::span<const Index> ys, std::uint64_t floor,
                                                   Index* kept, Both* kept_sides, Count bits) {
  constexpr std::size_t kStride = 8;
  const std::uint64_t up_a_count = c.gains.up_count(a);
  const std::uint64_t down_a_count = c.gains.down_count(a);
  const bool a_alone = a >= c.related;
  const std::uint64_t* up_a = a_alone ? nullptr : c.up + a * c.width;
  const std::uint64_t* down_a = a_alone ? nullptr : c.down + a * c.width;
  // A weighed row of either end gives the pair's shared cone above without reading it.
  const std::uint32_t* weights_a = a_alone ? nullptr : weights_of_row(c, a);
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
    const std::uint32_t* weights_b = weights_a == nullptr ? weights_of_row(c, b) : nullptr;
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
  return n;
}

// The weights (see the header) of rows first + k for each bit k of `rows`, first a multiple
// of 32: row a's at w + (a - first) * 64 * c.width, w[y] for each y apart from a and zero
// elsewhere. Rows are weighed together so that each y's cone above is read once for all.
template <class Count>
[[gnu::always_inline]] inline void weights_of(const Cones& c, const std::uint64_t* apart,
                                              Index first, std::uint32_t rows, std::uint32_t* w,
                                              Count bits) {
  const std::size_t row_words = c.width * 64;
  for (std::uint32_t left = rows; left != 0; left &= left - 1) {
    std::uint32_t* at = w + static_cast<std::size_t>(std::countr_zero(left)) * row_words;
    std::fill(at, at + row_words, 0);
  }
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
      w[k * row_words + y] = static_cast<std::uint32_t>(
          c.gains.up_count(static_cast<Index>(a)) -
          count_and_words(c.up + a * c.width + from, up_y + from, c.width - from, bits));
    }
  }
}

// The sum of w over the members of a row of n words.
std::uint64_t weight_of_portable(const std::uint32_t* w, const std::uint64_t* row, std::size_t n) {
  std::uint64_t total = 0;
  for (std::size_t k = 0; k < n; ++k) {
    for (std::uint64_t word = row[k]; word != 0; word &= word - 1)
      total += w[k * 64 + static_cast<std::size_t>(std::countr_zero(word))];
  }
  return total;
}

// Sixteen members a step. The lanes stay within 32 bits: rows are weighed only while every
// gain does.
__attribute__((target("avx512f"))) std::uint64_t weight_of_wide(const std::uint32_t* w,
                                                                const std::uint64_t* row,
                                                                std::size_t n) {
  __m512i sum = _mm512_setzero_si512();
  for (std::size_t k = 0; k < n; ++k) {
    const std::uint64_t word = row[k];
    if (word == 0) continue;
    const std::uint32_t* at = w + k * 64;
    for (int j = 0; j < 4; ++j) {
      const auto members = static_cast<__mmask16>(word >> (16 * j));
      sum = _mm512_add_epi32(sum, _mm512_maskz_loadu_epi32(members, at + 16 * j));
    }
  }
  // The zeroing forms: GCC 12 takes the plain ones for reads of undefined lanes.
  const __m256i low = _mm512_maskz_extracti64x4_epi64(0xf, sum, 0);
  const __m256i high = _mm512_maskz_extracti64x4_epi64(0xf, sum, 1);
  return wide::sum_of_lanes(_mm512_add_epi64(_mm512_maskz_cvtepu32_epi64(0xff, low),
                                             _mm512_maskz_cvtepu32_epi64(0xff, high)));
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

// One build of the counting loops for each kind of processor: the portable one, one with
// the population-count instruction, and one that counts eight words at once. The last two
// inline the count into a function built for it; a whole run of words is bit_count's.
Both sides_portable(const Cones& c, Index a, Index b) { return sides_of(c, a, b, PortableBits{}); }
void weights_portable(const Cones& c, const std::uint64_t* apart, Index first, std::uint32_t rows,
                      std::uint32_t* w) {
  weights_of(c, apart, first, rows, w, PortableBits{});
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
  }                                                                                   \
  __attribute__((target(target_list), flatten)) void weights_##suffix(                \
      const Cones& c, const std::uint64_t* apart, Index first, std::uint32_t rows,    \
      std::uint32_t* w) {                                                             \
    weights_of(c, apart, first, rows, w, policy{});                                   \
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
  void (*weights)(const Cones&, const std::uint64_t*, Index, std::uint32_t, std::uint32_t*);
  std::uint64_t (*weight_of)(const std::uint32_t*, const std::uint64_t*, std::size_t);
};

Way way_of(PairGains::Counting counting) {
  switch (counting) {
    case PairGains::Counting::Portable:
      return {sides_portable, screened_portable, count_and_by(counting), credit_portable,
              clear_portable, weights_portable,  weight_of_portable};
    case PairGains::Counting::Instruction:
      return {sides_counted,  screened_counted, count_and_by(counting), credit_portable,
              clear_portable, weights_counted,  weight_of_portable};
    case PairGains::Counting::Wide:
      return {sides_wide, screened_wide, count_and_by(counting), credit_wide,
              clear_wide, weights_wide,  weight_of_wide};
  }
  return {sides_portable,    screened_portable, count_and_by(Counting::Portable),
          credit_portable,   clear_portable,    weights_portable,
          weight_of_portable};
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
  const Cones cones{gains_.up().words().data(),
                    graph_.reachability().at_least.words().data(),
                    width_,
                    graph_.reachability().related,
                    gains_,
                    weights_.data(),
                    weights_.empty() ? nullptr : weighed_.data()};
  return way_of(counting_).screen(cones, a, ys, floor, kept, kept_sides);
}

std::size_t PairGains::screen_column(Index b, std::span<const Index> xs, std::uint64_t floor,
                                     Index* kept, Both* kept_sides) const {
  const std::size_t n = screen(b, xs, floor, kept, kept_sides);
  for (std::size_t k = 0; k < n; ++k) std::swap(kept_sides[k].toward, kept_sides[k].from);
  return n;
}

bool PairGains::weighs() const { return graph_.reachability().related <= kMostWeighed; }

void PairGains::weigh(Index first, std::uint32_t rows) {
  const std::size_t related = graph_.reachability().related;
  if (weighed_.empty()) weighed_.assign(kKeptRows, static_cast<Index>(related));
  for (std::size_t k = 0; k < kKeptRows; ++k) {
    if (first + k >= related || weighed_[k] == first + k) rows &= ~(std::uint32_t{1} << k);
  }
  if (rows == 0) return;
  if (weights_.empty()) weights_.resize(kKeptRows * width_ * 64);
  const Cones cones{gains_.up().words().data(), graph_.reachability().at_least.words().data(),
                    width_, related, gains_};
  way_of(counting_).weights(cones, graph_.reachability().incomparable.words().data(), first, rows,
                            weights_.data());
  for (std::uint32_t left = rows; left != 0; left &= left - 1) {
    const auto k = static_cast<std::size_t>(std::countr_zero(left));
    weighed_[k] = first + static_cast<Index>(k);
  }
}

void PairGains::weigh_rows(Index first) {
  if (weighs() && first % kKeptRows == 0) weigh(first, ~std::uint32_t{0});
}

std::uint64_t PairGains::row_gain(Index a, Index b, const Sides& sides, std::uint64_t floor) {
  if (sides.above == 1 || sides.below == 1 || sides.bound() < floor || !weighs())
    return gain(a, b, sides, floor);
  const std::size_t slot = a % kKeptRows;
  if (weighed_.empty() || weighed_[slot] != a) {
    if (asked_.empty()) asked_.assign(graph_.reachability().related, 0);
    if (asked_[a] < weigh_after_) {
      ++asked_[a];
      return gain(a, b, sides, floor);
    }
    // The other rows of its block that pairs have asked for are weighed with it.
    const Index first = a - static_cast<Index>(slot);
    std::uint32_t rows = std::uint32_t{1} << slot;
    for (std::size_t k = 0; k < kKeptRows && first + k < asked_.size(); ++k)
      if (asked_[first + k] != 0) rows |= std::uint32_t{1} << k;
    weigh(first, rows);
  }
  // down(b) holds nothing past b.
  return way_of(counting_).weight_of(weights_.data() + slot * width_ * 64,
                                     graph_.reachability().at_least.row(b).data(), b / 64 + 1);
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
