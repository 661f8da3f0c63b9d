/*
 * Checks that `local_address` gives text that parses as IPv4, which a port would prevent, and
 * skips where there is no route.
 */
#include <arpa/inet.h>

#include <gtest/gtest.h>

#include "apps/desktop/hosting/running.hpp"

namespace parimonde::desktop::hosting {
namespace {

TEST(LocalAddress, IsThisMachinesOwnIPv4AddressWithoutAPort) {
  const auto address = local_address();
  if (!address) GTEST_SKIP() << "this machine has no route outwards";
  in_addr parsed{};
  EXPECT_EQ(::inet_pton(AF_INET, address->c_str(), &parsed), 1) << *address;
  EXPECT_NE(*address, "0.0.0.0");
}

}  // namespace
}  // namespace parimonde::desktop::hosting
