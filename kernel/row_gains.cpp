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

void RowGains::start(Index a) {
  if (started_ && row_ == a) return;
  started_ = true;
  row_ = a;
  fill(toward_, gains_.up_row(a).data());
  fill(from_, graph_.at_least().row(a).data());
}

// Incomparability is symmetric, so row y of the matrix also lists the components
// incomparable with y from the cone's side.
void RowGains::fill(Planes& planes, const std::uint64_t* cone) {
  const BitMatrix& inc = graph_.incomparable();
  std::uint64_t most = 0;
  for (std::size_t y = 0; y < counts_.size(); ++y) {
    counts_[y] = count_and(cone, inc.row(y).data(), width_);
    most = std::max(most, counts_[y]);
  }
  planes.count = static_cast<std::size_t>(std::bit_width(most));
  planes.words.assign(planes.count * width_, 0);
  for (std::size_t y = 0; y < counts_.size(); ++y) {
    const std::uint64_t bit = std::uint64_t{1} << (y % 64);
    for (std::uint64_t c = counts_[y]; c != 0; c &= c - 1)
      planes.words[static_cast<std::size_t>(std::countr_zero(c)) * width_ + y / 64] |= bit;
  }
}

std::uint64_t RowGains::sum(const Planes& planes, const std::uint64_t* row) const {
  std::uint64_t total = 0;
  for (std::size_t j = 0; j < planes.count; ++j)
    total += count_and(planes.words.data() + j * width_, row, width_) << j;
  return total;
}

std::uint64_t RowGains::toward(Index b) const {
  return sum(toward_, graph_.at_least().row(b).data());
}

std::uint64_t RowGains::from(Index b) const { return sum(from_, gains_.up_row(b).data()); }

}  // namespace parimonde::kernel
