// BitMatrix layout and its guarantee that nothing is set past the last column.
#include <gtest/gtest.h>

#include <algorithm>
#include <bit>
#include <cstdint>
#include <mutex>
#include <vector>

#include "kernel/bitset.hpp"

namespace parimonde::kernel {
namespace {

// True when no word holds a bit at a column of n or beyond.
bool tails_clear(const BitMatrix& m) {
  const std::size_t n = m.size();
  for (std::size_t i = 0; i < n; ++i) {
    auto row = m.row(i);
    for (std::size_t k = 0; k < row.size(); ++k) {
      for (std::size_t b = 0; b < 64; ++b) {
        if (k * 64 + b >= n && (row[k] >> b & 1u)) return false;
      }
    }
  }
  return true;
}

// Both write every word of a matrix that held other words, as a kept block does.
BitMatrix stale(std::size_t n) {
  BitMatrix m(n);
  m.invert();
  return m;
}

BitMatrix neither(const BitMatrix& a, const BitMatrix& b) {
  BitMatrix out = stale(a.size());
  BitMatrix::neither_rows(a, b, out, 0, a.size());
  return out;
}

// Each share of rows handed over as done is copied as it stands then: a share handed over
// before its rows are written, twice or never shows.
BitMatrix transposed(const BitMatrix& m, std::size_t threads = 1) {
  BitMatrix t = stale(m.size());
  BitMatrix seen(m.size());
  std::vector<int> handed(m.size(), 0);
  std::mutex mutex;
  m.transpose_into(t, threads, [&](std::size_t from, std::size_t to) {
    std::lock_guard lock(mutex);
    for (std::size_t i = from; i < to; ++i) {
      ++handed[i];
      seen.or_into_row(i, t.row(i).data());
    }
  });
  EXPECT_EQ(seen, t);
  EXPECT_EQ(std::count(handed.begin(), handed.end(), 1), static_cast<std::ptrdiff_t>(m.size()));
  return t;
}

TEST(BitMatrix, LayoutAndOperationsAtWordEdges) {
  for (std::size_t n : {63u, 64u, 65u, 1u, 128u}) {
    SCOPED_TRACE(n);
    BitMatrix m(n);
    EXPECT_EQ(m.words_per_row(), (n + 63) / 64);
    EXPECT_EQ(m.words().size(), n * m.words_per_row());
    for (std::size_t k = 0; k < n; ++k) EXPECT_EQ(m.count_row(k), 0u);

    const std::size_t last = n - 1;
    m.set(0, last);
    m.set(last, 0);
    EXPECT_TRUE(m.test(0, last));
    if (n > 1) {
      EXPECT_FALSE(m.test(last, last));
    }
    EXPECT_EQ(m.words()[0 * m.words_per_row() + last / 64], std::uint64_t{1} << (last % 64));

    // Every bit of row 1, then rows folded into each other and the whole matrix flipped.
    for (std::size_t j = 0; j < n; ++j) m.set(1 % n, j);
    m.or_row_from(0, 1 % n);
    m.or_row_from(last, 0);
    m.or_row_from(0, 0);
    EXPECT_EQ(m.count_row(0), n);
    EXPECT_EQ(m.count_row(last), n);
    EXPECT_TRUE(tails_clear(m));

    BitMatrix flipped = m;
    flipped.invert();
    EXPECT_TRUE(tails_clear(flipped));
    EXPECT_EQ(flipped.count_row(0), 0u);
    BitMatrix all(n);
    all.invert();
    EXPECT_TRUE(tails_clear(all));
    for (std::size_t k = 0; k < n; ++k) EXPECT_EQ(all.count_row(k), n);
    flipped |= m;
    EXPECT_EQ(flipped, all);

    // Set in neither: the complement of the union, tails clear.
    BitMatrix other(n);
    other.set(last, 0);
    other.set(0, last);
    BitMatrix either = m;
    either |= other;
    either.invert();
    EXPECT_EQ(neither(m, other), either);
    EXPECT_EQ(neither(BitMatrix(n), BitMatrix(n)), all);
  }
}

TEST(BitMatrix, RowWalkAndTranspose) {
  BitMatrix m(65);
  m.set(3, 0);
  m.set(3, 63);
  m.set(3, 64);
  m.set(64, 3);
  std::vector<std::size_t> seen;
  m.for_each_in_row(3, [&](std::size_t j) { seen.push_back(j); });
  EXPECT_EQ(seen, (std::vector<std::size_t>{0, 63, 64}));
  const BitMatrix t = transposed(m);
  EXPECT_TRUE(t.test(0, 3) && t.test(63, 3) && t.test(64, 3) && t.test(3, 64));
  EXPECT_FALSE(t.test(3, 0));
  EXPECT_EQ(transposed(t), m);
  EXPECT_EQ(BitMatrix(0).words().size(), 0u);
}

// The transpose works a 64 x 64 block at a time, or bit by bit when bits are fewer than
// words: sizes on both sides of a block's edge, dense and sparse, must come out bit for
// bit.
TEST(BitMatrix, TransposeMatchesBitByBit) {
  std::uint64_t state = 0x9e3779b97f4a7c15ull;
  const auto next = [&] {
    state ^= state << 13;
    state ^= state >> 7;
    state ^= state << 17;
    return state;
  };
  // Past 512 columns the transpose is shared out by eight word columns at a time, on
  // threads too, each share's rows handed over as it is done.
  for (std::size_t n : {1, 2, 63, 64, 65, 127, 128, 129, 200, 513, 1100}) {
    for (unsigned density : {2u, 7u, 50u, 500u, 5000u}) {
      if (n > 200 && density == 5000u) continue;
      BitMatrix m(n);
      for (std::size_t i = 0; i < n; ++i)
        for (std::size_t j = 0; j < n; ++j)
          if (next() % density == 0) m.set(i, j);
      BitMatrix other(n);
      for (std::size_t i = 0; i < n; ++i)
        for (std::size_t j = 0; j < n; ++j)
          if (next() % 3 == 0) other.set(i, j);
      BitMatrix either = m;
      either |= other;
      either.invert();
      for (const std::size_t threads : {1u, 2u, 3u, 8u}) {
        SCOPED_TRACE(::testing::Message()
                     << "n " << n << ", one bit in " << density << ", " << threads << " threads");
        const BitMatrix t = transposed(m, threads);
        std::size_t wrong = 0;
        for (std::size_t i = 0; i < n; ++i)
          for (std::size_t j = 0; j < n; ++j) wrong += m.test(i, j) != t.test(j, i);
        EXPECT_EQ(wrong, 0u);
        // Nothing past the last column: the words compare equal after a round trip.
        EXPECT_EQ(transposed(t, threads), m);
        EXPECT_EQ(neither(m, other), either);
      }
    }
  }
}

}  // namespace
}  // namespace parimonde::kernel
