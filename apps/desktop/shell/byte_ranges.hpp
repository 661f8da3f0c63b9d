// Reading an HTTP Range header against a file of known size.
//
// Only the "bytes" unit is understood. A header that cannot be read, or names another
// unit, is ignored (the whole file is answered); a readable header whose ranges all lie
// past the end is unsatisfiable (416), and so is one whose ranges together come to more
// than kRangeExcess times the file's size. Ranges are answered in the order asked, as
// given, with their ends clipped to the file.
#pragma once

#include <cstdint>
#include <string_view>
#include <vector>

namespace parimonde::desktop::shell {

inline constexpr std::uint64_t kRangeExcess = 2;

struct ByteRange {
  std::uint64_t first = 0;
  std::uint64_t last = 0;  // inclusive
  std::uint64_t length() const { return last - first + 1; }
  bool operator==(const ByteRange&) const = default;
};

struct RangeAnswer {
  enum class Kind { Whole, Partial, Unsatisfiable };
  Kind kind = Kind::Whole;
  std::vector<ByteRange> ranges;  // non-empty for kPartial
};

RangeAnswer read_range_header(std::string_view header, std::uint64_t size);

}  // namespace parimonde::desktop::shell
