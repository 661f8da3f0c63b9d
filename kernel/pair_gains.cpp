#include "kernel/pair_gains.hpp"

#include <algorithm>
#include <bit>

#include "kernel/bit_count.hpp"

namespace parimonde::kernel {

PairGains::PairGains(const PreferenceGraph& graph, const GainCounter& gains)
    : graph_(graph), gains_(gains), width_(graph.incomparable().words_per_row()) {
  inner_at_.reserve(width_);
  inner_bits_.reserve(width_);
  outer_.reserve(width_);
}

// Components are numbered so that one only stands above smaller numbers: up(a) holds no
// component before a, down(a) none past a, so only those words are read.
PairGains::Both PairGains::sides(Index a, Index b) const {
  const auto up_a = gains_.up_row(a);
  const auto up_b = gains_.up_row(b);
  const auto down_a = graph_.at_least().row(a);
  const auto down_b = graph_.at_least().row(b);
  const std::size_t above_both = std::max(a, b) / 64;
  const std::size_t below_both = std::min(a, b) / 64 + 1;
  const std::uint64_t up_shared =
      count_and(up_a.data() + above_both, up_b.data() + above_both, width_ - above_both);
  const std::uint64_t down_shared = count_and(down_a.data(), down_b.data(), below_both);
  return {{gains_.up_count(a) - up_shared, gains_.down_count(b) - down_shared},
          {gains_.up_count(b) - up_shared, gains_.down_count(a) - down_shared}};
}

std::uint64_t PairGains::gain(Index a, Index b, const Sides& sides, std::uint64_t floor) {
  const std::uint64_t all = sides.bound();
  // A holds a itself, which is incomparable with all of B, and B holds b, incomparable
  // with all of A.
  if (sides.above == 1 || sides.below == 1 || all < floor) return all;
  const auto up_a = gains_.up_row(a);
  const auto up_b = gains_.up_row(b);
  const auto down_a = graph_.at_least().row(a);
  const auto down_b = graph_.at_least().row(b);
  // The smaller side is walked member by member; the other is kept as its non-zero words.
  const bool walk_above = sides.above <= sides.below;
  outer_.clear();
  inner_at_.clear();
  inner_bits_.clear();
  const auto keep = [&](bool outer, std::size_t w, std::uint64_t bits) {
    if (bits == 0) return;
    if (outer) {
      outer_.push_back({static_cast<std::uint32_t>(w), bits});
    } else {
      inner_at_.push_back(static_cast<std::uint32_t>(w));
      inner_bits_.push_back(bits);
    }
  };
  for (std::size_t w = a / 64; w < width_; ++w) keep(walk_above, w, up_a[w] & ~up_b[w]);
  for (std::size_t w = 0; w <= b / 64; ++w) keep(!walk_above, w, down_b[w] & ~down_a[w]);
  // The pairs with y below x, taken off member by member of the walked side: x's own
  // cone below, or y's own cone above, over the other side's words.
  const BitMatrix& down = graph_.at_least();
  std::uint64_t left = all;
  for (const Word& word : outer_) {
    for (std::uint64_t bits = word.bits; bits != 0; bits &= bits - 1) {
      const std::size_t m = word.at * std::size_t{64} + std::countr_zero(bits);
      const std::uint64_t* row = walk_above ? down.row(m).data() : gains_.up_row(m).data();
      left -= count_and_at(row, inner_at_.data(), inner_bits_.data(), inner_at_.size());
      if (left < floor) return left;
    }
  }
  return left;
}

}  // namespace parimonde::kernel
