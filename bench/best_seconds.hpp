// The benchmarks' one way to time a step: the best of a few runs, so a moment of load on
// the machine does not make a figure.
#pragma once

#include <algorithm>
#include <chrono>

namespace parimonde::bench {

template <class F>
double best_seconds(int runs, F&& f) {
  double best = 1e300;
  for (int i = 0; i < runs; ++i) {
    const auto start = std::chrono::steady_clock::now();
    f();
    const std::chrono::duration<double> took = std::chrono::steady_clock::now() - start;
    best = std::min(best, took.count());
  }
  return best;
}

}  // namespace parimonde::bench
