// The vector forms of the bit counts, for functions built for processors with AVX-512
// VPOPCNTDQ (chosen at run time, see bit_count.hpp): inline, so that a caller's own loop
// keeps its counts in registers. Callers must carry the same target.
#pragma once

#include <immintrin.h>

#include <cstddef>
#include <cstdint>

namespace parimonde::kernel::wide {

// The eight 64-bit lanes added up. Through memory: GCC 12 warns on the reducing forms.
__attribute__((target("avx512f"))) inline std::uint64_t sum_of_lanes(__m512i v) {
  alignas(64) std::uint64_t lanes[8];
  _mm512_store_si512(lanes, v);
  std::uint64_t total = 0;
  for (const std::uint64_t lane : lanes) total += lane;
  return total;
}

// `sum` plus the bits set in a AND b over n words, in lanes; the last few words through a
// mask, so no load reaches past the rows.
__attribute__((target("avx512f,avx512vpopcntdq"))) inline __m512i add_count_and(
    __m512i sum, const std::uint64_t* a, const std::uint64_t* b, std::size_t n) {
  std::size_t k = 0;
  for (; k + 8 <= n; k += 8) {
    const __m512i x = _mm512_and_si512(_mm512_loadu_si512(a + k), _mm512_loadu_si512(b + k));
    sum = _mm512_add_epi64(sum, _mm512_popcnt_epi64(x));
  }
  if (k < n) {
    const auto tail = static_cast<__mmask8>((1u << (n - k)) - 1);
    const __m512i x = _mm512_and_si512(_mm512_maskz_loadu_epi64(tail, a + k),
                                       _mm512_maskz_loadu_epi64(tail, b + k));
    sum = _mm512_add_epi64(sum, _mm512_popcnt_epi64(x));
  }
  return sum;
}

}  // namespace parimonde::kernel::wide
