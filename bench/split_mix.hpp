// The benchmarks' one source of repeatable numbers: SplitMix64, so a run with the same
// seed builds the same decision or folder and figures stay comparable between runs.
#pragma once

#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <utility>

namespace parimonde::bench {

struct SplitMix {
  std::uint64_t state;
  std::uint64_t next() {
    std::uint64_t z = (state += 0x9e3779b97f4a7c15ull);
    z = (z ^ (z >> 30)) * 0xbf58476d1ce4e5b9ull;
    z = (z ^ (z >> 27)) * 0x94d049bb133111ebull;
    return z ^ (z >> 31);
  }
  std::size_t below(std::size_t n) { return static_cast<std::size_t>(next() % n); }
  // Two different places below n, the lower first: the pair a hidden order answers by
  // preferring the first.
  std::pair<std::size_t, std::size_t> ordered_pair(std::size_t n) {
    const std::size_t a = below(n);
    std::size_t b = below(n - 1);
    if (b >= a) ++b;
    return std::minmax(a, b);
  }
};

}  // namespace parimonde::bench
