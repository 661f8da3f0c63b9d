/*
 * Reduces a peer's address to the forms it is compared under, unmapping first so that mapped IPv4
 * never yields a prefix.
 */
#include "network/host/addresses.hpp"

#include <algorithm>

namespace parimonde::network::host {

Address unmapped(const Address& address) {
  if (address.is_v6() && address.to_v6().is_v4_mapped())
    return boost::asio::ip::make_address_v4(boost::asio::ip::v4_mapped, address.to_v6());
  return address;
}

std::optional<Address> prefix_of(const Address& address) {
  const Address plain = unmapped(address);
  if (!plain.is_v6()) return std::nullopt;
  auto bytes = plain.to_v6().to_bytes();
  std::fill(bytes.begin() + 8, bytes.end(), 0);
  // Building from the bytes alone leaves the scope id at zero.
  return Address(boost::asio::ip::address_v6(bytes));
}

}  // namespace parimonde::network::host
