#include "kernel/bitset.hpp"

#include "kernel/bit_count.hpp"

#include <algorithm>
#include <array>
#include <bit>

#include <sys/mman.h>

#include <cstdint>
#include <mutex>
#include <new>
#include <utility>
#include <vector>

#include "support/side_by_side.hpp"

namespace parimonde::kernel {

namespace {

constexpr std::size_t kLargePage = std::size_t{2} << 20;
// From here on a matrix is worth its rounding up to whole large pages.
constexpr std::size_t kLargeFrom = 4 * kLargePage;
// Freed large blocks kept for the next matrices of their size, up to this much in all: a
// graph's three matrices at 10,000 components and one more. A fresh block costs the system
// clearing every page as it is first touched, which at that size takes longer than building
// the matrix in it.
constexpr std::size_t kKeptAtMost = std::size_t{64} << 20;

std::size_t rounded(std::size_t bytes) {
  return (bytes + kLargePage - 1) / kLargePage * kLargePage;
}

// Blocks of whole large pages, each aligned to one, mapped by itself so that unmapping it
// hands it back to the system at once.
void* map_block(std::size_t size) {
  const std::size_t mapped = size + kLargePage;
  void* raw = ::mmap(nullptr, mapped, PROT_READ | PROT_WRITE, MAP_PRIVATE | MAP_ANONYMOUS, -1, 0);
  if (raw == MAP_FAILED) throw std::bad_alloc();
  const auto start = reinterpret_cast<std::uintptr_t>(raw);
  const std::uintptr_t aligned = (start + kLargePage - 1) & ~(kLargePage - 1);
  if (aligned != start) ::munmap(raw, aligned - start);
  if (const std::size_t tail = start + mapped - (aligned + size); tail != 0)
    ::munmap(reinterpret_cast<void*>(aligned + size), tail);
  void* at = reinterpret_cast<void*>(aligned);
  // Only advice: without large pages the words are as good.
  ::madvise(at, size, MADV_HUGEPAGE);
  return at;
}

class KeptBlocks {
  static constexpr std::size_t kMostKept = kKeptAtMost / kLargeFrom;

 public:
  void* take(std::size_t size) {
    {
      std::lock_guard lock(mutex_);
      // The last freed first: its words are the likeliest still in cache.
      for (auto it = blocks_.rbegin(); it != blocks_.rend(); ++it) {
        if (it->second != size) continue;
        void* at = it->first;
        blocks_.erase(std::next(it).base());
        kept_ -= size;
        return at;
      }
    }
    return map_block(size);
  }
  // The newest kept, the oldest let go to make room: a decision opened after another keeps
  // the blocks of its own size, not those of one nobody reads any more.
  void give(void* at, std::size_t size) {
    if (size > kKeptAtMost) {
      ::munmap(at, size);
      return;
    }
    // Nothing here allocates, since a matrix's destructor frees through it.
    std::array<std::pair<void*, std::size_t>, kMostKept> dropped;
    std::size_t oldest = 0;
    {
      std::lock_guard lock(mutex_);
      while (kept_ + size > kKeptAtMost) {
        dropped[oldest] = blocks_[oldest];
        kept_ -= blocks_[oldest++].second;
      }
      blocks_.erase(blocks_.begin(), blocks_.begin() + static_cast<std::ptrdiff_t>(oldest));
      // Within the room made at construction: no block is smaller than kLargeFrom.
      blocks_.emplace_back(at, size);
      kept_ += size;
    }
    for (std::size_t k = 0; k < oldest; ++k) ::munmap(dropped[k].first, dropped[k].second);
  }

  KeptBlocks() { blocks_.reserve(kMostKept); }

 private:
  std::mutex mutex_;
  std::vector<std::pair<void*, std::size_t>> blocks_;
  std::size_t kept_ = 0;
};

// Never destroyed: a matrix freed during the program's exit may still give its block back.
KeptBlocks& kept_blocks() {
  static KeptBlocks* const blocks = new KeptBlocks;
  return *blocks;
}

}  // namespace

void* allocate_words(std::size_t bytes) {
  if (bytes < kLargeFrom) return ::operator new(bytes);
  return kept_blocks().take(rounded(bytes));
}

void free_words(void* at, std::size_t bytes) {
  if (bytes < kLargeFrom)
    ::operator delete(at);
  else
    kept_blocks().give(at, rounded(bytes));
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

void BitMatrix::neither_rows(const BitMatrix& a, const BitMatrix& b, BitMatrix& out,
                             std::size_t from, std::size_t to) {
  if (out.wpr_ == 0) return;
  const std::size_t tail = out.n_ % 64;
  const std::uint64_t last_mask = tail == 0 ? ~std::uint64_t{0} : (std::uint64_t{1} << tail) - 1;
  for (std::size_t i = from; i < to; ++i) {
    const std::size_t at = i * out.wpr_;
    for (std::size_t k = 0; k < out.wpr_; ++k)
      out.words_[at + k] = ~(a.words_[at + k] | b.words_[at + k]);
    out.words_[at + out.wpr_ - 1] &= last_mask;
  }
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

void BitMatrix::transpose_into(BitMatrix& t, std::size_t threads, const RowsDone& done) const {
  // A sparse matrix (few answers over many candidates) is moved bit by bit: reading its
  // blocks a word from each of 64 rows would cost far more than its bits.
  if (count_bits(words_.data(), words_.size()) < words_.size()) {
    std::fill(t.words_.begin(), t.words_.end(), std::uint64_t{0});
    for (std::size_t i = 0; i < n_; ++i) for_each_in_row(i, [&](std::size_t j) { t.set(j, i); });
    if (done && n_ != 0) done(0, n_);
    return;
  }
  // Eight word columns at a time: each row's eight words are one cache line read once,
  // and the 512 rows they become stay in cache while every row block is written into them.
  // A tile's rows are written by the tile alone, so tiles may go to different threads.
  constexpr std::size_t kTile = 8;
  const auto tiles = [&](std::size_t first, std::size_t last) {
    std::uint64_t block[64];
    for (std::size_t tile = first * kTile; tile < std::min(wpr_, last * kTile); tile += kTile) {
      const std::size_t tile_end = std::min(wpr_, tile + kTile);
      const std::size_t row_from = std::min(n_, tile * 64);
      const std::size_t row_to = std::min(n_, tile_end * 64);
      std::fill(t.words_.begin() + static_cast<std::ptrdiff_t>(row_from * wpr_),
                t.words_.begin() + static_cast<std::ptrdiff_t>(row_to * wpr_), std::uint64_t{0});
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
      if (done) done(row_from, row_to);
    }
  };
  const std::size_t tile_count = (wpr_ + kTile - 1) / kTile;
  support::in_parts(tile_count, threads, tiles);
}

}  // namespace parimonde::kernel
