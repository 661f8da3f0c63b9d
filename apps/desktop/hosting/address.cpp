/*
 * Finds the IPv4 address this machine would send from, by connecting a datagram socket and asking
 * the system which local address it chose. A machine without a route, or a failure at any step,
 * gives nothing.
 */
#include <arpa/inet.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <unistd.h>

#include <cerrno>

#include "apps/desktop/hosting/running.hpp"

namespace parimonde::desktop::hosting {

std::optional<std::string> local_address() {
  const int fd = ::socket(AF_INET, SOCK_DGRAM | SOCK_CLOEXEC, 0);
  if (fd < 0) return std::nullopt;
  std::optional<std::string> out;
  sockaddr_in any{};
  any.sin_family = AF_INET;
  any.sin_addr.s_addr = htonl(INADDR_ANY);
  // A documentation address: connecting a datagram socket only makes the system choose
  // the interface it would send from; nothing is sent.
  sockaddr_in outside{};
  outside.sin_family = AF_INET;
  outside.sin_port = htons(9);
  ::inet_pton(AF_INET, "192.0.2.1", &outside.sin_addr);
  // Binding to any address with port 0 leaves the choice of address to connect.
  if (::bind(fd, reinterpret_cast<const sockaddr*>(&any), sizeof any) == 0) {
    int connected;
    do {
      connected = ::connect(fd, reinterpret_cast<const sockaddr*>(&outside), sizeof outside);
    } while (connected != 0 && errno == EINTR);
    sockaddr_in local{};
    socklen_t length = sizeof local;
    char text[INET_ADDRSTRLEN] = {};
    // The order matters: before a successful connect, getsockname would still report the wildcard
    // address 0.0.0.0.
    if (connected == 0 &&
        ::getsockname(fd, reinterpret_cast<sockaddr*>(&local), &length) == 0 &&
        ::inet_ntop(AF_INET, &local.sin_addr, text, sizeof text) != nullptr)
      out = text;
  }
  ::close(fd);
  return out;
}

}  // namespace parimonde::desktop::hosting
