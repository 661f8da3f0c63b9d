// BitMatrix: a square matrix of bits over n items.
//
// Row after row of `words_per_row()` = (n + 63) / 64 words; bit (i, j) is bit j % 64,
// from the least significant, of word i * words_per_row() + j / 64. A new matrix is all
// zeros and bits past column n - 1 stay zero, so a row's words can be counted and
// combined directly. Indices must be below n: callers guarantee it, nothing is checked.
#pragma once

#include <bit>
#include <cstddef>
#include <cstdint>
#include <span>
#include <vector>

namespace parimonde::kernel {

class BitMatrix {
 public:
  BitMatrix() = default;
  explicit BitMatrix(std::size_t n) : n_(n), wpr_((n + 63) / 64), words_(n * wpr_, 0) {}

  std::size_t size() const { return n_; }
  std::size_t words_per_row() const { return wpr_; }

  void set(std::size_t i, std::size_t j) { words_[i * wpr_ + j / 64] |= bit(j); }
  bool test(std::size_t i, std::size_t j) const {
    return (words_[i * wpr_ + j / 64] & bit(j)) != 0;
  }
  std::span<const std::uint64_t> row(std::size_t i) const {
    return {words_.data() + i * wpr_, wpr_};
  }
  // Row dst becomes row dst OR row src, word by word; nothing happens when dst == src.
  void or_row_from(std::size_t dst, std::size_t src);
  // Row i becomes row i OR `bits`, or row i AND NOT `bits`: a row's worth of words, which
  // may be another row of this matrix but not row i.
  void or_into_row(std::size_t i, const std::uint64_t* bits);
  void clear_in_row(std::size_t i, const std::uint64_t* bits);
  // Number of bits set in row i.
  std::size_t count_row(std::size_t i) const;
  // Calls f(j) for every set bit (i, j), j ascending.
  template <class F>
  void for_each_in_row(std::size_t i, F&& f) const {
    const std::uint64_t* r = words_.data() + i * wpr_;
    for (std::size_t k = 0; k < wpr_; ++k) {
      for (std::uint64_t w = r[k]; w != 0; w &= w - 1)
        f(k * 64 + static_cast<std::size_t>(std::countr_zero(w)));
    }
  }
  // Every bit becomes `this` OR `other`; both must have the same size.
  BitMatrix& operator|=(const BitMatrix& other);
  // Every bit within the n columns flips; bits past the last column stay zero.
  void invert();
  // The bits within the n columns set in neither matrix, in one pass; the sizes must match.
  static BitMatrix neither(const BitMatrix& a, const BitMatrix& b);
  // The matrix with (j, i) set for every (i, j) set here.
  BitMatrix transposed() const;
  const std::vector<std::uint64_t>& words() const { return words_; }

  friend bool operator==(const BitMatrix&, const BitMatrix&) = default;

 private:
  static std::uint64_t bit(std::size_t j) { return std::uint64_t{1} << (j % 64); }
  std::size_t n_ = 0;
  std::size_t wpr_ = 0;
  std::vector<std::uint64_t> words_;
};

}  // namespace parimonde::kernel
