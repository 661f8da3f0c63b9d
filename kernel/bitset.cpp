#include "kernel/bitset.hpp"

#include "kernel/bit_count.hpp"

#include <algorithm>
#include <bit>

#include <sys/mman.h>

#include <cstdlib>
#include <new>

#include "support/side_by_side.hpp"

namespace parimonde::kernel {

namespace {

constexpr std::size_t kLargePage = std::size_t{2} << 20;
// From here on a matrix is worth its rounding up to whole large pages.
constexpr std::size_t kLargeFrom = 4 * kLargePage;

std::size_t rounded(std::size_t bytes) {
  return (bytes + kLargePage - 1) / kLargePage * kLargePage;
}

}  // namespace

void* allocate_words(std::size_t bytes) {
  if (bytes < kLargeFrom) return ::operator new(bytes);
  void* at = std::aligned_alloc(kLargePage, rounded(bytes));
  if (at == nullptr) throw std::bad_alloc();
  // Only advice: without large pages the words are as good.
  ::madvise(at, rounded(bytes), MADV_HUGEPAGE);
  return at;
}

void free_words(void* at, std::size_t bytes) {
  if (bytes < kLargeFrom)
    ::operator delete(at);
  else
    std::free(at);
}

void BitMatrix::or_row_from(std::size_t dst, std::size_t src) {
  if (dst == src) return;
  std::uint64_t* d = words_.data() + dst * wpr_;
  const std::uint64_t* s = words_.data() + src * wpr_;
  for (std::size_t k = 0; k < wpr_; ++k) d[k] |= s[k];
}

void BitMatrix::or_into_row(std::size_t i, const std::uint64_t* bits) {
  std::uint64_t* d = words_.data() + i * wpr_;
  for (std::size_t k = 0; k < wpr_; ++k) d[k] |= bits[k];
}

void BitMatrix::clear_in_row(std::size_t i, const std::uint64_t* bits) {
  std::uint64_t* d = words_.data() + i * wpr_;
  for (std::size_t k = 0; k < wpr_; ++k) d[k] &= ~bits[k];
}

std::size_t BitMatrix::count_row(std::size_t i) const {
  const auto words = row(i);
  return static_cast<std::size_t>(count_bits(words.data(), words.size()));
}

}  // namespace parimonde::kernel

namespace parimonde::kernel {

BitMatrix& BitMatrix::operator|=(const BitMatrix& other) {
  for (std::size_t k = 0; k < words_.size(); ++k) words_[k] |= other.words_[k];
  return *this;
}

void BitMatrix::invert() {
  if (wpr_ == 0) return;
  const std::size_t tail = n_ % 64;
  const std::uint64_t last_mask = tail == 0 ? ~std::uint64_t{0} : (std::uint64_t{1} << tail) - 1;
  for (std::size_t i = 0; i < n_; ++i) {
    std::uint64_t* r = words_.data() + i * wpr_;
    for (std::size_t k = 0; k < wpr_; ++k) r[k] = ~r[k];
    r[wpr_ - 1] &= last_mask;
  }
}

BitMatrix BitMatrix::neither(const BitMatrix& a, const BitMatrix& b, std::size_t threads) {
  BitMatrix out = unset(a.n_);
  if (out.wpr_ == 0) return out;
  const std::size_t tail = out.n_ % 64;
  const std::uint64_t last_mask = tail == 0 ? ~std::uint64_t{0} : (std::uint64_t{1} << tail) - 1;
  const auto rows = [&](std::size_t from, std::size_t to) {
    for (std::size_t i = from; i < to; ++i) {
      const std::size_t at = i * out.wpr_;
      for (std::size_t k = 0; k < out.wpr_; ++k)
        out.words_[at + k] = ~(a.words_[at + k] | b.words_[at + k]);
      out.words_[at + out.wpr_ - 1] &= last_mask;
    }
  };
  support::in_parts(out.n_, threads, rows);
  return out;
}

namespace {

// Transposes a 64 x 64 block of bits in place, word r holding row r (bit c is column c):
// the classic swap of ever smaller off-diagonal quarters.
void transpose_block(std::uint64_t (&b)[64]) {
  std::uint64_t mask = 0x00000000FFFFFFFFull;
  for (unsigned width = 32; width != 0; width >>= 1, mask ^= mask << width) {
    for (unsigned r = 0; r < 64; r = (r + width + 1) & ~width) {
      const std::uint64_t t = ((b[r] >> width) ^ b[r + width]) & mask;
      b[r] ^= t << width;
      b[r + width] ^= t;
    }
  }
}

}  // namespace

BitMatrix BitMatrix::transposed(std::size_t threads) const {
  // A sparse matrix (few answers over many candidates) is moved bit by bit: reading its
  // blocks a word from each of 64 rows would cost far more than its bits.
  if (count_bits(words_.data(), words_.size()) < words_.size()) {
    BitMatrix t(n_);
    for (std::size_t i = 0; i < n_; ++i) for_each_in_row(i, [&](std::size_t j) { t.set(j, i); });
    return t;
  }
  BitMatrix t = unset(n_);
  // Eight word columns at a time: each row's eight words are one cache line read once,
  // and the 512 rows they become stay in cache while every row block is written into them.
  // A tile's rows are written by the tile alone, so tiles may go to different threads.
  constexpr std::size_t kTile = 8;
  const auto tiles = [&](std::size_t first, std::size_t last) {
    std::uint64_t block[64];
    for (std::size_t tile = first * kTile; tile < std::min(wpr_, last * kTile); tile += kTile) {
      const std::size_t tile_end = std::min(wpr_, tile + kTile);
      std::fill(t.words_.begin() + static_cast<std::ptrdiff_t>(std::min(n_, tile * 64) * wpr_),
                t.words_.begin() + static_cast<std::ptrdiff_t>(std::min(n_, tile_end * 64) * wpr_),
                std::uint64_t{0});
      for (std::size_t bi = 0; bi < wpr_; ++bi) {
        for (std::size_t bj = tile; bj < tile_end; ++bj) {
          // Rows 64 bi.. of word column bj become rows 64 bj.. of word column bi.
          bool any = false;
          for (std::size_t r = 0; r < 64; ++r) {
            const std::size_t row = bi * 64 + r;
            block[r] = row < n_ ? words_[row * wpr_ + bj] : 0;
            any |= block[r] != 0;
          }
          if (!any) continue;
          transpose_block(block);
          for (std::size_t r = 0; r < 64; ++r) {
            const std::size_t row = bj * 64 + r;
            if (row < n_) t.words_[row * wpr_ + bi] = block[r];
          }
        }
      }
    }
  };
  const std::size_t tile_count = (wpr_ + kTile - 1) / kTile;
  support::in_parts(tile_count, threads, tiles);
  return t;
}

}  // namespace parimonde::kernel
