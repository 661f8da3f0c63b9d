/*
 * Checks the shape of random identifiers and the filling of buffers, and that the clock gives a
 * plausible time. Random output cannot be compared with fixed values, so the tests look at form,
 * length and difference between draws.
 */
#include <gtest/gtest.h>

#include <array>
#include <set>
#include <string>

#include "support/clock.hpp"
#include "support/random.hpp"

namespace parimonde::support {
namespace {

bool is_lower_hex(char c) { return (c >= '0' && c <= '9') || (c >= 'a' && c <= 'f'); }

TEST(Random, UuidsHaveTheVersion4Form) {
  std::set<std::string> seen;
  for (int i = 0; i < 64; ++i) {
    auto u = uuid_v4();
    ASSERT_TRUE(u) << u.error().message;
    ASSERT_EQ(u->size(), 36u);
    for (std::size_t k = 0; k < u->size(); ++k) {
      if (k == 8 || k == 13 || k == 18 || k == 23)
        EXPECT_EQ((*u)[k], '-') << *u;
      else
        EXPECT_TRUE(is_lower_hex((*u)[k])) << *u;
    }
    EXPECT_EQ((*u)[14], '4') << *u;
    // The top two bits of this digit are fixed at 10, which leaves 8, 9, a or b.
    EXPECT_NE(std::string_view("89ab").find((*u)[19]), std::string_view::npos) << *u;
    seen.insert(*u);
  }
  EXPECT_EQ(seen.size(), 64u);
}

TEST(Random, IdsCarryTheirPrefix) {
  for (std::string_view prefix :
       {kDecisionPrefix, kCandidatePrefix, kEventPrefix, kOpenPrefix, kNotePrefix, kMediaPrefix}) {
    auto id = new_id(prefix);
    ASSERT_TRUE(id);
    EXPECT_EQ(id->substr(0, prefix.size()), prefix);
    EXPECT_EQ(id->size(), prefix.size() + 36);
  }
  EXPECT_EQ(new_id("dec-")->substr(0, 4), "dec-");
}

TEST(Random, FillsLargeBuffers) {
  std::array<std::uint8_t, 4096> a{}, b{};
  ASSERT_TRUE(random_bytes(a));
  ASSERT_TRUE(random_bytes(b));
  // Equal buffers by chance would need 32,768 random bits to agree.
  EXPECT_NE(a, b);
  // An empty buffer counts as success.
  EXPECT_TRUE(random_bytes(std::span<std::uint8_t>()));
}

TEST(Clock, ReadsMillisecondsSinceTheEpoch) {
  const std::int64_t t = now_ms();
  EXPECT_GT(t, 1'600'000'000'000);  // after September 2020
}

}  // namespace
}  // namespace parimonde::support
