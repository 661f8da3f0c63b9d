// The process's peak resident memory, for benchmarks that print it beside their times.
#pragma once

#include <sys/resource.h>

namespace parimonde::bench {

// In MiB, since the process started: it never falls.
inline double peak_mib() {
  struct rusage usage {};
  getrusage(RUSAGE_SELF, &usage);
  return static_cast<double>(usage.ru_maxrss) / 1024.0;
}

}  // namespace parimonde::bench
