// The wall clock in signed 64-bit milliseconds since the Unix epoch.
#pragma once

#include <cstdint>

namespace parimonde::support {

// 0 when the clock reads before the epoch.
std::int64_t now_ms();

}  // namespace parimonde::support
