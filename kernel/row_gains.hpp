// The directional gains between one component and many others, for the searches that
// look at every incomparable pair row after row.
//
// For a row a, gain(a, b) sums over y at or below b the number of components at or above
// a that are incomparable with y. `RowGains` works those numbers out once per row, for
// every y, and keeps them as bit planes (plane j holds bit j of each), so that a gain is
// a few population counts of two rows instead of one per component of a cone. The same
// for gain(b, a), over the components at or above b. The answers equal
// `GainCounter::gain`. The graph and the counter must outlive it; not copyable.
#pragma once

#include <cstddef>
#include <cstdint>
#include <vector>

#include "kernel/elicit.hpp"
#include "kernel/graph.hpp"
#include "kernel/ids.hpp"

namespace parimonde::kernel {

class RowGains {
 public:
  RowGains(const PreferenceGraph& graph, const GainCounter& gains);
  RowGains(const RowGains&) = delete;
  RowGains& operator=(const RowGains&) = delete;

  // Makes `a` the row the next answers are about; a cheap no-op when it already is.
  void start(Index a);
  // `b` must be incomparable with a.
  std::uint64_t toward(Index b) const;  // gain(a, b)
  std::uint64_t from(Index b) const;    // gain(b, a)
  // How many words of each plane the two answers read.
  std::size_t toward_words(Index b) const { return b / 64 + 1; }
  std::size_t from_words(Index b) const { return width_ - b / 64; }

 private:
  struct Planes {
    std::size_t count = 0;
    std::vector<std::uint64_t> words;  // `count` rows of the graph's row width
  };
  void fill(Planes& planes, const std::uint64_t* cone, std::size_t first, std::size_t last);
  std::uint64_t sum(const Planes& planes, const std::uint64_t* row, std::size_t first,
                    std::size_t last) const;

  const PreferenceGraph& graph_;
  const GainCounter& gains_;
  std::size_t width_;
  bool started_ = false;
  Index row_ = 0;
  std::vector<std::uint64_t> counts_;
  Planes toward_;  // for y: components at or above a incomparable with y
  Planes from_;    // for x: components at or below a incomparable with x
};

}  // namespace parimonde::kernel
