// The bit counts against a plain count of each word, over rows of every length around the
// widths the counts step by, at every offset.
#include <gtest/gtest.h>

#include <bit>
#include <cstdint>
#include <random>
#include <vector>

#include "kernel/bit_count.hpp"

namespace parimonde::kernel {
namespace {

TEST(BitCount, CountsOfAndedRowsAreThePlainCounts) {
  std::mt19937_64 rng(4511);
  std::vector<std::uint64_t> a(80), b(80);
  for (int round = 0; round < 20; ++round) {
    // Dense and sparse rows, and rows of all bits set.
    for (std::size_t k = 0; k < a.size(); ++k) {
      a[k] =
          round % 3 == 0 ? ~std::uint64_t{0} : rng() & (round % 3 == 1 ? rng() : ~std::uint64_t{0});
      b[k] = rng() | (round % 5 == 0 ? rng() : 0);
    }
    for (std::size_t from = 0; from < 9; ++from) {
      for (std::size_t n = 0; from + n <= a.size(); ++n) {
        std::uint64_t plain = 0;
        for (std::size_t k = from; k < from + n; ++k) plain += std::popcount(a[k] & b[k]);
        ASSERT_EQ(count_and(a.data() + from, b.data() + from, n), plain)
            << "round " << round << ", from " << from << ", " << n << " words";
      }
    }
  }
}

// Each way the processor has, chosen once, against the plain count: rows whose lengths
// end inside and past a vector's blocks, at odd offsets.
TEST(BitCount, EveryWayCountsAsThePlainCount) {
  std::mt19937_64 rng(4512);
  std::vector<std::uint64_t> a(70), b(70);
  for (const Counting way : {Counting::Portable, Counting::Instruction, Counting::Wide}) {
    if (!can_count(way)) continue;
    const CountAnd count = count_and_by(way);
    for (int round = 0; round < 6; ++round) {
      for (std::size_t k = 0; k < a.size(); ++k) {
        a[k] = round == 0 ? ~std::uint64_t{0} : rng() & (round % 2 == 0 ? rng() : rng() | rng());
        b[k] = round == 1 ? ~std::uint64_t{0} : rng();
      }
      for (std::size_t from = 0; from < 5; ++from) {
        for (std::size_t n = 0; from + n <= a.size(); ++n) {
          std::uint64_t plain = 0;
          for (std::size_t k = from; k < from + n; ++k) plain += std::popcount(a[k] & b[k]);
          ASSERT_EQ(count(a.data() + from, b.data() + from, n), plain)
              << "way " << static_cast<int>(way) << ", round " << round << ", from " << from << ", "
              << n << " words";
        }
      }
    }
  }
}

}  // namespace
}  // namespace parimonde::kernel
