// For tests: ports on the loopback interface, among them one that answers nothing and counts
// the connections made to it, to show that a request never left for it.
#pragma once

#include <netinet/in.h>
#include <sys/socket.h>
#include <unistd.h>

namespace parimonde::support::testing {

// A listening TCP socket on a free loopback port (`flags` added to SOCK_STREAM); its port in
// `port`.
inline int listen_on_loopback(int flags, int& port) {
  const int fd = ::socket(AF_INET, SOCK_STREAM | flags, 0);
  sockaddr_in a{};
  a.sin_family = AF_INET;
  a.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
  ::bind(fd, reinterpret_cast<sockaddr*>(&a), sizeof a);
  ::listen(fd, 16);
  socklen_t len = sizeof a;
  ::getsockname(fd, reinterpret_cast<sockaddr*>(&a), &len);
  port = ntohs(a.sin_port);
  return fd;
}

class CountingPort {
 public:
  CountingPort() { fd_ = listen_on_loopback(SOCK_NONBLOCK, port_); }
  ~CountingPort() { ::close(fd_); }
  CountingPort(const CountingPort&) = delete;
  CountingPort& operator=(const CountingPort&) = delete;

  int port() const { return port_; }
  // The connections made since the last call.
  int accepted() {
    int n = 0;
    for (int c; (c = ::accept(fd_, nullptr, nullptr)) >= 0; ++n) ::close(c);
    return n;
  }

 private:
  int fd_ = -1;
  int port_ = 0;
};

}  // namespace parimonde::support::testing
