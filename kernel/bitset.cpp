#include "kernel/bitset.hpp"

#include "kernel/bit_count.hpp"

#include <bit>

namespace parimonde::kernel {

void BitMatrix::or_row_from(std::size_t dst, std::size_t src) {
  if (dst == src) return;
  std::uint64_t* d = words_.data() + dst * wpr_;
  const std::uint64_t* s = words_.data() + src * wpr_;
  for (std::size_t k = 0; k < wpr_; ++k) d[k] |= s[k];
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

BitMatrix BitMatrix::transposed() const {
  BitMatrix t(n_);
  for (std::size_t i = 0; i < n_; ++i) for_each_in_row(i, [&](std::size_t j) { t.set(j, i); });
  return t;
}

}  // namespace parimonde::kernel
