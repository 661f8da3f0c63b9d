// BitMatrix: a square matrix of bits over n items.
//
// Row after row of `words_per_row()` = (n + 63) / 64 words; bit (i, j) is bit j % 64,
// from the least significant, of word i * words_per_row() + j / 64. A new matrix is all
// zeros and bits past column n - 1 stay zero, so a row's words can be counted and
// combined directly. Indices must be below n: callers guarantee it, nothing is checked.
#pragma once

#include <algorithm>
#include <bit>
#include <cstddef>
#include <cstdint>
#include <functional>
#include <memory>
#include <new>
#include <span>
#include <utility>
#include <vector>

namespace parimonde::kernel {

// The words of a matrix: left unset when no value is given, so a matrix filled by threads
// in shares is first touched by the thread that fills it; and a large one asks for the
// system's large pages, one fault for every 2 MiB it fills instead of one every 4 KiB. A
// large block freed is kept, within a bound, for the next matrix of its size, which then
// finds the words of the last one there.
void* allocate_words(std::size_t bytes);
void free_words(void* at, std::size_t bytes);

template <class T>
struct MatrixWords {
  using value_type = T;
  template <class U>
  struct rebind {
    using other = MatrixWords<U>;
  };
  MatrixWords() = default;
  template <class U>
  MatrixWords(const MatrixWords<U>&) {}

  T* allocate(std::size_t n) { return static_cast<T*>(allocate_words(n * sizeof(T))); }
  void deallocate(T* at, std::size_t n) { free_words(at, n * sizeof(T)); }
  template <class U, class... Args>
  void construct(U* at, Args&&... args) {
    if constexpr (sizeof...(Args) == 0)
      ::new (static_cast<void*>(at)) U;
    else
      ::new (static_cast<void*>(at)) U(std::forward<Args>(args)...);
  }
  template <class U>
  friend bool operator==(const MatrixWords&, const MatrixWords<U>&) {
    return true;
  }
};

class BitMatrix {
 public:
  using Words = std::vector<std::uint64_t, MatrixWords<std::uint64_t>>;

  BitMatrix() = default;
  // Words are cleared and copied as whole blocks of memory, not one by one through the
  // words' allocator.
  explicit BitMatrix(std::size_t n) : n_(n), wpr_((n + 63) / 64) {
    words_.resize(n * wpr_);
    std::fill(words_.begin(), words_.end(), std::uint64_t{0});
  }
  BitMatrix(const BitMatrix& other) : n_(other.n_), wpr_(other.wpr_) {
    words_.resize(other.words_.size());
    std::copy(other.words_.begin(), other.words_.end(), words_.begin());
  }
  BitMatrix& operator=(const BitMatrix& other) {
    if (this != &other) {
      n_ = other.n_;
      wpr_ = other.wpr_;
      words_.resize(other.words_.size());
      std::copy(other.words_.begin(), other.words_.end(), words_.begin());
    }
    return *this;
  }
  BitMatrix(BitMatrix&&) noexcept = default;
  BitMatrix& operator=(BitMatrix&&) noexcept = default;
  // A matrix whose every word its maker writes, row by row, before it is read.
  static BitMatrix unset(std::size_t n) {
    BitMatrix m;
    m.n_ = n;
    m.wpr_ = (n + 63) / 64;
    m.words_.resize(n * m.wpr_);
    return m;
  }

  std::size_t size() const { return n_; }
  std::size_t words_per_row() const { return wpr_; }

  void set(std::size_t i, std::size_t j) { words_[i * wpr_ + j / 64] |= bit(j); }
  bool test(std::size_t i, std::size_t j) const {
    return (words_[i * wpr_ + j / 64] & bit(j)) != 0;
  }
  std::span<const std::uint64_t> row(std::size_t i) const {
    return {words_.data() + i * wpr_, wpr_};
  }
  std::uint64_t* row_words(std::size_t i) { return words_.data() + i * wpr_; }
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
  // Rows from..to of `out` become the bits within the n columns set in neither `a` nor `b`
  // on those rows; the three sizes must match.
  static void neither_rows(const BitMatrix& a, const BitMatrix& b, BitMatrix& out, std::size_t from,
                           std::size_t to);
  // Every word of `out`, of this size, is written: (j, i) is set for every (i, j) set here.
  // With `threads` above 1, its rows are written in shares on that many threads at most;
  // `done(from, to)`, when given, is called on a share's thread once its rows are written.
  using RowsDone = std::function<void(std::size_t from, std::size_t to)>;
  void transpose_into(BitMatrix& out, std::size_t threads = 1, const RowsDone& done = {}) const;
  const Words& words() const { return words_; }

  friend bool operator==(const BitMatrix&, const BitMatrix&) = default;

 private:
  static std::uint64_t bit(std::size_t j) { return std::uint64_t{1} << (j % 64); }
  std::size_t n_ = 0;
  std::size_t wpr_ = 0;
  Words words_;
};

}  // namespace parimonde::kernel
