#include <gtest/gtest.h>

#include "support/fnv.hpp"

namespace parimonde::support {
namespace {

TEST(Fnv, KnownVectors) {
  static_assert(fnv1a("a") == 0xaf63dc4c8601ec8cull);
  EXPECT_EQ(fnv1a(""), kFnvOffsetBasis);
  EXPECT_EQ(fnv1a("foobar"), 0x85944171f73967e8ull);
  EXPECT_EQ(fnv1a_extend(fnv1a("foo"), "bar"), fnv1a("foobar"));
  struct Case {
    std::string_view a, b;
    std::uint64_t hash;
  };
  const Case pairs[] = {
      {"a", "b", 0xd2b371819297f98aull},
      {"cand-1", "cand-2", 0x1cca987d0bc74af4ull},
  };
  for (const auto& c : pairs) {
    EXPECT_EQ(pair_hash(c.a, c.b), c.hash) << c.a << "," << c.b;
    EXPECT_EQ(pair_hash(c.b, c.a), c.hash) << c.b << "," << c.a;
  }
  // The separator keeps ("ab","c") apart from ("a","bc").
  EXPECT_NE(pair_hash("ab", "c"), pair_hash("a", "bc"));
  // Byte order, not signed char order: a byte above 0x7F sorts last.
  EXPECT_EQ(pair_hash("\xc3\xa9", "z"), fnv1a("z\xff\xc3\xa9\xff"));
  EXPECT_EQ(pair_hash("z", "\xc3\xa9"), fnv1a("z\xff\xc3\xa9\xff"));
}

}  // namespace
}  // namespace parimonde::support
