/*
 * Counts the line feeds before an offset, resuming from the last one asked.
 */
#include "apps/desktop/importing/line_counter.hpp"

#include <algorithm>

namespace parimonde::desktop::importing {

std::uint64_t LineCounter::feeds_before(std::uint64_t offset) {
  offset = std::min<std::uint64_t>(offset, text_.size());
  if (offset < at_) at_ = feeds_ = 0;
  // In "a\nb\nc", asking 2 and then 4 scans only bytes 2 and 3 the second time.
  feeds_ += static_cast<std::uint64_t>(
      std::count(text_.begin() + static_cast<std::ptrdiff_t>(at_),
                 text_.begin() + static_cast<std::ptrdiff_t>(offset), '\n'));
  at_ = offset;
  return feeds_;
}

}  // namespace parimonde::desktop::importing
