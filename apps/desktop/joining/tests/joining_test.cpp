/*
 * Checks the joining state's own bookkeeping with no host running: seats filed under an address,
 * the lookup of the current connection, and the lock handed out for each content. The addresses
 * pass through the network module's URL form and are then compared with literal strings, so the
 * spelling of an address is tested along with the order of the seats.
 */
#include "apps/desktop/joining/joining.hpp"

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "network/where.hpp"

namespace parimonde::desktop::joining {
namespace {

std::string at(const std::string& host, std::uint16_t port) {
  return network::Where{host, port}.url();
}

std::vector<std::string> addresses(const Seats<int>& seats) {
  std::vector<std::string> out;
  for (const auto& [address, seat] : seats.pairs()) out.push_back(address);
  return out;
}

TEST(Seats, KeepTheNewestSixteenOneAnAddress) {
  Seats<int> seats;
  for (int i = 0; i < 17; ++i) seats.keep(at("10.0.0." + std::to_string(i), 4000), i);
  std::vector<std::string> expected;
  for (int i = 1; i < 17; ++i) expected.push_back("http://10.0.0." + std::to_string(i) + ":4000");
  EXPECT_EQ(addresses(seats), expected);
  EXPECT_EQ(seats.find(at("10.0.0.0", 4000)), nullptr);

  // Kept again: one seat for the address, now the newest, and nothing else dropped.
  seats.keep(at("10.0.0.3", 4000), 99);
  // The list now holds hosts 1 to 16, so index 2 is 10.0.0.3. Erasing it there and appending it
  // mirrors the move to the newest place.
  expected.erase(expected.begin() + 2);
  expected.push_back("http://10.0.0.3:4000");
  EXPECT_EQ(addresses(seats), expected);
  ASSERT_NE(seats.find(at("10.0.0.3", 4000)), nullptr);
  EXPECT_EQ(*seats.find(at("10.0.0.3", 4000)), 99);
}

TEST(Seats, OneMachineNamedTwoWaysHasTwoSeats) {
  Seats<int> seats;
  seats.keep(at("127.0.0.1", 4567), 1);
  seats.keep(at("localhost", 4567), 2);
  seats.keep(at("127.0.0.1", 4568), 3);
  seats.keep(at("::1", 4567), 4);
  EXPECT_EQ(addresses(seats),
            (std::vector<std::string>{"http://127.0.0.1:4567", "http://localhost:4567",
                                      "http://127.0.0.1:4568", "http://[::1]:4567"}));
  EXPECT_EQ(*seats.find("http://127.0.0.1:4567"), 1);
  EXPECT_EQ(*seats.find("http://localhost:4567"), 2);
  // Seats are found by the exact text of the address, so a host in other letter case is another
  // key.
  EXPECT_EQ(seats.find("http://LOCALHOST:4567"), nullptr);
}

TEST(JoiningState, WithoutAConnectionNothingIsJoined) {
  Joining joining;
  auto joined = connection(joining);
  ASSERT_FALSE(joined);
  EXPECT_EQ(joined.error().message(), "not joined to a decision");
  // From here the lock itself answers with an error, and that sentence must come through instead
  // of "not joined".
  joining.connection.lock()->poison();
  EXPECT_EQ(connection(joining).error().message(), "poisoned lock: another task failed inside");
}

TEST(JoiningState, OneContentHasOneLock) {
  Joining joining;
  auto first = fetch_lock(joining, "aa");
  auto again = fetch_lock(joining, "aa");
  auto other = fetch_lock(joining, "bb");
  ASSERT_TRUE(first && again && other);
  // All three locks are still held here, so equal pointers mean one shared lock and not a freed
  // address used again.
  EXPECT_EQ(first->get(), again->get());
  EXPECT_NE(first->get(), other->get());
}

}  // namespace
}  // namespace parimonde::desktop::joining
