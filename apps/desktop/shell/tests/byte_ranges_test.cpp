#include "apps/desktop/shell/byte_ranges.hpp"

#include <gtest/gtest.h>

namespace parimonde::desktop::shell {
namespace {

using Kind = RangeAnswer::Kind;

struct Case {
  const char* header;
  std::uint64_t size;
  Kind kind;
  std::vector<ByteRange> ranges;
};

TEST(ReadRangeHeader, AnswersEachFormAgainstTheSize) {
  const Case cases[] = {
      {"bytes=0-9", 100, Kind::Partial, {{0, 9}}},
      {"bytes=10-19", 100, Kind::Partial, {{10, 19}}},
      {"bytes=90-", 100, Kind::Partial, {{90, 99}}},
      {"bytes=-5", 100, Kind::Partial, {{95, 99}}},
      {"bytes=-500", 100, Kind::Partial, {{0, 99}}},     // suffix longer than the file
      {"bytes=95-200", 100, Kind::Partial, {{95, 99}}},  // end clipped
      {"bytes=99-99", 100, Kind::Partial, {{99, 99}}},   // the last byte alone
      {"bytes=0-1, 5-6", 100, Kind::Partial, {{0, 1}, {5, 6}}},
      {"bytes=5-6,0-1", 100, Kind::Partial, {{5, 6}, {0, 1}}},  // order as asked
      {"bytes=0-1,,200-300", 100, Kind::Partial, {{0, 1}}},     // a range past the end dropped
      {" bytes=1-2 ", 100, Kind::Partial, {{1, 2}}},
      {"bytes=100-", 100, Kind::Unsatisfiable, {}},
      {"bytes=100-200", 100, Kind::Unsatisfiable, {}},
      {"bytes=-0", 100, Kind::Unsatisfiable, {}},
      {"bytes=0-", 0, Kind::Unsatisfiable, {}},
      {"bytes=-3", 0, Kind::Unsatisfiable, {}},
      // Overlaps are answered up to twice the file, not beyond, nor when the sum would wrap.
      {"bytes=0-,-100", 100, Kind::Partial, {{0, 99}, {0, 99}}},
      {"bytes=0-,-100,0-0", 100, Kind::Unsatisfiable, {}},
      {"bytes=0-,0-,0-,0-", std::uint64_t{1} << 62, Kind::Unsatisfiable, {}},
      // Unreadable headers are ignored: the whole file is answered.
      {"", 100, Kind::Whole, {}},
      {"items=0-9", 100, Kind::Whole, {}},
      {"bytes=", 100, Kind::Whole, {}},
      {"bytes=9-0", 100, Kind::Whole, {}},
      {"bytes=a-b", 100, Kind::Whole, {}},
      {"bytes=+1-2", 100, Kind::Whole, {}},
      {"bytes=1-2,x", 100, Kind::Whole, {}},
      {"bytes=5", 100, Kind::Whole, {}},
      {"bytes=-", 100, Kind::Whole, {}},
      {"bytes=99999999999999999999-", 100, Kind::Whole, {}},  // does not fit 64 bits
  };
  for (const Case& c : cases) {
    RangeAnswer a = read_range_header(c.header, c.size);
    EXPECT_EQ(a.kind, c.kind) << c.header;
    EXPECT_EQ(a.ranges, c.ranges) << c.header;
  }
}

TEST(ReadRangeHeader, LengthCountsBothEnds) {
  EXPECT_EQ((ByteRange{10, 19}.length()), 10u);
  EXPECT_EQ((ByteRange{0, 0}.length()), 1u);
}

}  // namespace
}  // namespace parimonde::desktop::shell
