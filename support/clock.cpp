/*
 * Reads the system clock, which can be set back, so a later call may return less.
 */
#include "support/clock.hpp"

#include <chrono>

namespace parimonde::support {

std::int64_t now_ms() {
  using namespace std::chrono;
  const auto ms = duration_cast<milliseconds>(system_clock::now().time_since_epoch()).count();
  return ms < 0 ? 0 : static_cast<std::int64_t>(ms);
}

}  // namespace parimonde::support
