#include "kernel/pairs.hpp"

namespace parimonde::kernel {

PairSet::PairSet(std::size_t n, std::vector<IndexPair> pairs) : pairs_(std::move(pairs)) {
  // The graph hands its pairs over in order already.
  if (!std::is_sorted(pairs_.begin(), pairs_.end())) std::sort(pairs_.begin(), pairs_.end());
  pairs_.erase(std::unique(pairs_.begin(), pairs_.end()), pairs_.end());
  row_start_.assign(n + 1, 0);
  for (const IndexPair& p : pairs_) ++row_start_[p.first + 1];
  for (std::size_t i = 0; i < n; ++i) row_start_[i + 1] += row_start_[i];
}

}  // namespace parimonde::kernel
