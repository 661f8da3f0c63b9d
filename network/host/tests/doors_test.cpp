/*
 * Checks the counting that bounds connections by address and by IPv6 /64. A Holding raises a count
 * and gives it back when destroyed; Doors::enter hands out the holdings of one connection or
 * refuses and leaves no count behind.
 */
#include "network/host/doors.hpp"

#include <vector>

#include <gtest/gtest.h>

namespace parimonde::network::host {
namespace {

Address at(const char* text) { return boost::asio::ip::make_address(text); }

TEST(Doors, AddressesAreCountedUnmapped) {
  EXPECT_EQ(unmapped(at("::ffff:192.0.2.7")), at("192.0.2.7"));
  EXPECT_EQ(unmapped(at("2001:db8::1")), at("2001:db8::1"));
  // The first four groups are kept and the rest become zero.
  EXPECT_EQ(prefix_of(at("2001:db8:1:2:3:4:5:6")), at("2001:db8:1:2::"));
  EXPECT_EQ(prefix_of(at("192.0.2.7")), std::nullopt);
  EXPECT_EQ(prefix_of(at("::ffff:192.0.2.7")), std::nullopt);
}

TEST(Doors, HoldingsCountAndGiveBack) {
  auto counts = std::make_shared<Counts>();
  std::vector<Holding> held;
  for (int i = 0; i < 3; ++i) held.push_back(*Holding::take(counts, at("192.0.2.7"), 3));
  EXPECT_FALSE(Holding::take(counts, at("192.0.2.7"), 3));
  EXPECT_EQ(counts->count(at("192.0.2.7")), 3u);
  held.pop_back();
  EXPECT_EQ(counts->count(at("192.0.2.7")), 2u);
  // An address whose count falls to zero loses its key, so the table does not grow with past
  // visitors.
  held.clear();
  EXPECT_EQ(counts->keys(), 0u);
}

TEST(Doors, TheSlashSixtyFourBoundsItsAddressesTogether) {
  const Doors doors{Limits{}};
  std::vector<Holdings> open;
  // Two addresses with 64 connections each make 128, which fills their shared /64; the third
  // address has none of its own and is still refused.
  for (const char* address : {"2001:db8::1", "2001:db8::2"})
    for (int i = 0; i < 64; ++i) {
      auto held = doors.enter(at(address));
      ASSERT_TRUE(held);
      open.push_back(std::move(*held));
    }
  EXPECT_FALSE(doors.enter(at("2001:db8::3")));
  EXPECT_EQ(doors.by_address->count(at("2001:db8::3")), 0u);  // refused, nothing kept
  EXPECT_TRUE(doors.enter(at("2001:db8:0:1::3")));            // another /64

  // IPv4 peers, mapped ones too, are never counted by /64, and the two forms share a count.
  Limits tight;
  // Zero would turn away anything counted by /64. Both IPv4 forms still enter, and their 32 + 32
  // fill the one address's 64.
  tight.per_prefix = 0;
  const Doors v4{tight};
  std::vector<Holdings> v4_open;
  for (int i = 0; i < 32; ++i) {
    v4_open.push_back(*v4.enter(unmapped(at("::ffff:192.0.2.7"))));
    v4_open.push_back(*v4.enter(at("192.0.2.7")));
  }
  EXPECT_FALSE(v4.enter(unmapped(at("::ffff:192.0.2.7"))));
  EXPECT_EQ(v4.by_prefix->keys(), 0u);
}

}  // namespace
}  // namespace parimonde::network::host
