/*
 * Counts the set bits of word arrays, mostly of two arrays combined by AND, and picks the loop at
 * run time by what the processor offers. The loops come in a portable form and one built for the
 * popcnt instruction, and count_and() has a vector form as well. The public functions test the
 * processor before they enter a loop built for special instructions, except count_and_by(), which
 * hands the loop out untested. A processor lacking the instructions would fault in such a loop, so
 * new callers must keep that order.
 */
#include "kernel/bit_count.hpp"

#include <immintrin.h>

#include "kernel/bit_count_wide.hpp"

namespace parimonde::kernel {
namespace {

using Word = std::uint64_t;

// Adds neighbouring bits in parallel: counts per two bits, then per four, then per byte, and the
// multiplication sums the bytes into the top one. For 0xff the steps give 0xaa, 0x44 and 0x08, and
// the top byte of the product is 8. The largest sum, 64, fits in a byte.
std::uint64_t bits_in(Word x) {
  x = x - ((x >> 1) & 0x5555555555555555ull);
  x = (x & 0x3333333333333333ull) + ((x >> 2) & 0x3333333333333333ull);
  x = (x + (x >> 4)) & 0x0f0f0f0f0f0f0f0full;
  return (x * 0x0101010101010101ull) >> 56;
}

std::uint64_t and_into_portable(Word* out, const Word* a, const Word* b, std::size_t n) {
  std::uint64_t total = 0;
  // Both input words are read before the output word of the same index is written, so `out` may be
  // `a` or `b` itself. An `out` that overlaps them further up would change words not yet read.
  for (std::size_t k = 0; k < n; ++k) total += bits_in(out[k] = a[k] & b[k]);
  return total;
}

// The target attribute allows popcnt in this one function while the rest of the program still runs
// on processors without it.
__attribute__((target("popcnt"))) std::uint64_t and_into_counted(Word* out, const Word* a,
                                                                 const Word* b, std::size_t n) {
  std::uint64_t total = 0;
  for (std::size_t k = 0; k < n; ++k)
    total += static_cast<std::uint64_t>(__builtin_popcountll(out[k] = a[k] & b[k]));
  return total;
}

std::uint64_t count_and_portable(const Word* a, const Word* b, std::size_t n) {
  std::uint64_t total = 0;
  for (std::size_t k = 0; k < n; ++k) total += bits_in(a[k] & b[k]);
  return total;
}

__attribute__((target("popcnt"))) std::uint64_t count_and_counted(const Word* a, const Word* b,
                                                                  std::size_t n) {
  std::uint64_t total = 0;
  for (std::size_t k = 0; k < n; ++k)
    total += static_cast<std::uint64_t>(__builtin_popcountll(a[k] & b[k]));
  return total;
}

// Eight words a step where the processor counts bits in vectors.
__attribute__((target("avx512f,avx512vpopcntdq,popcnt"))) std::uint64_t count_and_wide(
    const Word* a, const Word* b, std::size_t n) {
  return wide::sum_of_lanes(wide::add_count_and(_mm512_setzero_si512(), a, b, n));
}

std::uint64_t count_bits_portable(const Word* a, std::size_t n) {
  std::uint64_t total = 0;
  for (std::size_t k = 0; k < n; ++k) total += bits_in(a[k]);
  return total;
}

__attribute__((target("popcnt"))) std::uint64_t count_bits_counted(const Word* a, std::size_t n) {
  std::uint64_t total = 0;
  for (std::size_t k = 0; k < n; ++k)
    total += static_cast<std::uint64_t>(__builtin_popcountll(a[k]));
  return total;
}

template <class Count>
std::uint64_t at_words(const Word* row, const std::uint32_t* at, const Word* words, std::size_t n,
                       Count bits) {
  std::uint64_t total = 0;
  // `words` is packed and `at` says which word of the row each entry meets: with `at` holding 2
  // and 5, row[2] meets words[0] and row[5] meets words[1]. The indexes are not checked against
  // the length of the row.
  for (std::size_t k = 0; k < n; ++k) total += bits(row[at[k]] & words[k]);
  return total;
}

std::uint64_t at_portable(const Word* row, const std::uint32_t* at, const Word* words,
                          std::size_t n) {
  return at_words(row, at, words, n, bits_in);
}

__attribute__((target("popcnt"))) std::uint64_t at_counted(const Word* row, const std::uint32_t* at,
                                                           const Word* words, std::size_t n) {
  return at_words(row, at, words, n,
                  [](Word w) { return static_cast<std::uint64_t>(__builtin_popcountll(w)); });
}

// Plane j of `count` planes starts at planes + j * stride; word k of the row meets word k
// of each plane, and the planes' counts add up with the weights of their bits.
template <class Count>
std::uint64_t weighted(const Word* planes, std::size_t stride, std::size_t count, const Word* row,
                       std::size_t n, Count bits) {
  std::uint64_t total = 0;
  for (std::size_t j = 0; j < count; ++j) {
    const Word* plane = planes + j * stride;
    std::uint64_t in_plane = 0;
    for (std::size_t k = 0; k < n; ++k) in_plane += bits(plane[k] & row[k]);
    // With counts of 3 in plane 0 and 2 in plane 1 the total is 3 + 2 * 2 = 7. The shift is
    // defined for j below 64, which limits `count` to 64.
    total += in_plane << j;
  }
  return total;
}

std::uint64_t weighted_portable(const Word* planes, std::size_t stride, std::size_t count,
                                const Word* row, std::size_t n) {
  return weighted(planes, stride, count, row, n, bits_in);
}

__attribute__((target("popcnt"))) std::uint64_t weighted_counted(const Word* planes,
                                                                 std::size_t stride,
                                                                 std::size_t count, const Word* row,
                                                                 std::size_t n) {
  return weighted(planes, stride, count, row, n,
                  [](Word w) { return static_cast<std::uint64_t>(__builtin_popcountll(w)); });
}

// The answer is worked out once, on first use, and kept; a static local is initialised safely even
// when threads race to it. avx512bw is required too, so a processor lacking just that one takes
// the one-word loops in count_and().
bool has_wide_popcount() {
  static const bool has = [] {
    __builtin_cpu_init();
    return __builtin_cpu_supports("avx512f") != 0 &&
           __builtin_cpu_supports("avx512vpopcntdq") != 0 &&
           __builtin_cpu_supports("avx512bw") != 0 && __builtin_cpu_supports("popcnt") != 0;
  }();
  return has;
}

bool has_popcount() {
  static const bool has = [] {
    // Needed before __builtin_cpu_supports when the question is asked before constructors have
    // run.
    __builtin_cpu_init();
    return __builtin_cpu_supports("popcnt") != 0;
  }();
  return has;
}

}  // namespace

bool has_popcount_instruction() { return has_popcount(); }

bool has_wide_popcount_instruction() { return has_wide_popcount(); }

std::uint64_t count_and(const Word* a, const Word* b, std::size_t n) {
  // Fewer than four words go through the one-word loops even where vectors are available, and an
  // empty range gives 0 there.
  if (n >= 4 && has_wide_popcount()) return count_and_wide(a, b, n);
  return has_popcount() ? count_and_counted(a, b, n) : count_and_portable(a, b, n);
}

bool can_count(Counting counting) {
  switch (counting) {
    case Counting::Portable:
      return true;
    case Counting::Instruction:
      return has_popcount();
    case Counting::Wide:
      return has_wide_popcount();
  }
  // Reached by a value outside the enumeration, which a cast can produce; it counts as not
  // available.
  return false;
}

// Does not look at the processor: ask can_count() first, and call the returned function just where
// that says true. A value outside the enumeration gets the portable loop, which runs anywhere.
CountAnd count_and_by(Counting counting) {
  switch (counting) {
    case Counting::Portable:
      return count_and_portable;
    case Counting::Instruction:
      return count_and_counted;
    case Counting::Wide:
      return count_and_wide;
  }
  return count_and_portable;
}

std::uint64_t and_into(Word* out, const Word* a, const Word* b, std::size_t n) {
  return has_popcount() ? and_into_counted(out, a, b, n) : and_into_portable(out, a, b, n);
}

std::uint64_t count_bits(const Word* a, std::size_t n) {
  return has_popcount() ? count_bits_counted(a, n) : count_bits_portable(a, n);
}

std::uint64_t count_and_at(const Word* row, const std::uint32_t* at, const Word* words,
                           std::size_t n) {
  return has_popcount() ? at_counted(row, at, words, n) : at_portable(row, at, words, n);
}

// `stride` is counted in words, not bytes. For a nonzero `count` the planes must reach (count - 1)
// * stride + n words, and the row n words; a `count` of zero gives 0.
std::uint64_t weighted_count_and(const Word* planes, std::size_t stride, std::size_t count,
                                 const Word* row, std::size_t n) {
  return has_popcount() ? weighted_counted(planes, stride, count, row, n)
                        : weighted_portable(planes, stride, count, row, n);
}

}  // namespace parimonde::kernel
