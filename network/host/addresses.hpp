// The forms of a peer's address that every count, tally and comparison uses.
#pragma once

#include <optional>

// Asio needs <utility> first with GCC 12.
#include <utility>

#include <boost/asio/ip/address.hpp>

namespace parimonde::network::host {

using Address = boost::asio::ip::address;

// An IPv4-mapped IPv6 address (::ffff:a.b.c.d) as the IPv4 address a.b.c.d; any other
// address unchanged.
Address unmapped(const Address& address);

// The /64 key of an IPv6 address: its first 8 bytes, the last 8 zero (no scope). IPv4
// addresses, mapped ones included, have none.
std::optional<Address> prefix_of(const Address& address);

}  // namespace parimonde::network::host
