#include "kernel/row_gains.hpp"

#include <algorithm>
#include <bit>

#include "kernel/bit_count.hpp"

namespace parimonde::kernel {

RowGains::RowGains(const PreferenceGraph& graph, const GainCounter& gains)
    : graph_(graph),
      gains_(gains),
      width_(graph.incomparable().words_per_row()),
      counts_(graph.component_count()) {}

// Components are numbered so that one only stands above smaller numbers: the cone at or
// below a holds no component past a, the cone at or above a none before it. So of every
// row only the words from or up to the row's own component's word can hold a bit.
void RowGains::start(Index a) {
  if (started_ && row_ == a) return;
  started_ = true;
  row_ = a;
  const std::size_t word = a / 64;
  fill(toward_, gains_.up_row(a).data(), word, width_);
  fill(from_, graph_.at_least().row(a).data(), 0, word + 1);
}

// Incomparability is symmetric, so row y of the matrix also lists the components
// incomparable with y from the cone's side. The cone's bits lie in words [first, last).
void RowGains::fill(Planes& planes, const std::uint64_t* cone, std::size_t first,
                    std::size_t last) {
  // A component of the cone itself is never below (above) one incomparable with a, so
  // no sum asked for reads its count.
  const BitMatrix& inc = graph_.incomparable();
  count_and_each(cone + first, inc.words().data() + first, width_, counts_.size(), last - first,
                 cone, counts_.data());
  const std::uint64_t most =
      counts_.empty() ? 0 : *std::max_element(counts_.begin(), counts_.end());
  planes.count = static_cast<std::size_t>(std::bit_width(most));
  planes.words.assign(planes.count * width_, 0);
  for (std::size_t y = 0; y < counts_.size(); ++y) {
    const std::uint64_t bit = std::uint64_t{1} << (y % 64);
    for (std::uint64_t c = counts_[y]; c != 0; c &= c - 1)
      planes.words[static_cast<std::size_t>(std::countr_zero(c)) * width_ + y / 64] |= bit;
  }
}

std::uint64_t RowGains::sum(const Planes& planes, const std::uint64_t* row, std::size_t first,
                            std::size_t last) const {
  return weighted_count_and(planes.words.data() + first, width_, planes.count, row + first,
                            last - first);
}

std::uint64_t RowGains::toward(Index b) const {
  return sum(toward_, graph_.at_least().row(b).data(), 0, b / 64 + 1);
}

std::uint64_t RowGains::from(Index b) const {
  return sum(from_, gains_.up_row(b).data(), b / 64, width_);
}

}  // namespace parimonde::kernel
