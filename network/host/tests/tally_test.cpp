#include "network/host/tally.hpp"

#include <gtest/gtest.h>

namespace parimonde::network::host {
namespace {

using namespace std::chrono_literals;

Address at(const char* text) { return boost::asio::ip::make_address(text); }
Address v4(std::uint32_t n) { return Address(boost::asio::ip::address_v4(n)); }

struct Tallies : ::testing::Test {
  Instant now = Instant{} + 1000s;
  Tally tally{[this] { return now; }};
};

TEST_F(Tallies, FiveInTheWindowThenTheSixthIsRefusedUnrecorded) {
  const Address source = at("192.0.2.7");
  const Instant first = now;
  for (int i = 0; i < 5; ++i) {
    EXPECT_TRUE(tally.attempt(source, 5));
    now += 1s;
  }
  EXPECT_FALSE(tally.attempt(source, 5));
  EXPECT_EQ(tally.attempts().at(source).size(), 5u);

  now = first + 599900ms;  // the first is 599.9 s old: it still counts
  EXPECT_FALSE(tally.attempt(source, 5));
  now = first + 600s;  // exactly 600 s: it no longer does, however many were refused
  EXPECT_TRUE(tally.attempt(source, 5));
  EXPECT_FALSE(tally.attempt(source, 5));

  // An instant later than now counts as age 0.
  now = first - 1s;
  EXPECT_FALSE(tally.attempt(source, 5));
}

TEST_F(Tallies, RetractTakesBackTheNewest) {
  const Address source = at("2001:db8::");
  for (int i = 0; i < 5; ++i) ASSERT_TRUE(tally.attempt(source, 5));
  tally.retract(source);
  EXPECT_TRUE(tally.attempt(source, 5));
  EXPECT_FALSE(tally.attempt(source, 5));

  const Address once = at("192.0.2.8");
  ASSERT_TRUE(tally.attempt(once, 5));
  tally.retract(once);
  EXPECT_FALSE(tally.attempts().contains(once));
  tally.retract(at("192.0.2.9"));
  EXPECT_EQ(tally.attempts().size(), 1u);
}

TEST_F(Tallies, ANewKeyAtAFullTallyPurgesStaleKeysElseEvictsTheStalest) {
  // Keys 1..4096 in key order; key n attempted at 1000 s + n ms, except that keys 100
  // and 7 share the oldest newest instant.
  for (std::uint32_t n = 1; n <= Tally::kCapacity; ++n) {
    now = Instant{} + 1000s + std::chrono::milliseconds(n == 100 ? 7 : n);
    ASSERT_TRUE(tally.attempt(v4(n), 5));
  }
  now = Instant{} + 1100s;
  ASSERT_TRUE(tally.attempt(v4(5000), 5));
  EXPECT_EQ(tally.attempts().size(), Tally::kCapacity);
  EXPECT_FALSE(tally.attempts().contains(v4(1)));  // 1 ms: the stalest
  ASSERT_TRUE(tally.attempt(v4(5001), 5));
  EXPECT_FALSE(tally.attempts().contains(v4(2)));
  now = Instant{} + 1100s;
  for (int i = 0; i < 4; ++i) ASSERT_TRUE(tally.attempt(v4(5002 + i), 5));  // 3..6 go
  ASSERT_TRUE(tally.attempt(v4(6000), 5));  // 7 and 100 tie: 7 comes first in key order
  EXPECT_FALSE(tally.attempts().contains(v4(7)));
  EXPECT_TRUE(tally.attempts().contains(v4(100)));

  // 600 s after most of them: every stale key goes and nobody else.
  now = Instant{} + 1000s + 600s + 50ms;  // keys up to 50 ms are stale, 100 too
  ASSERT_TRUE(tally.attempt(at("2001:db8::"), 100));
  EXPECT_FALSE(tally.attempts().contains(v4(100)));
  EXPECT_FALSE(tally.attempts().contains(v4(50)));
  EXPECT_TRUE(tally.attempts().contains(v4(51)));
  EXPECT_TRUE(tally.attempts().contains(v4(5000)));
  EXPECT_EQ(tally.attempts().size(), Tally::kCapacity - 43);  // 8..50 and 100 purged
}

}  // namespace
}  // namespace parimonde::network::host
