// Plain blocking sockets for the server's tests, each read bounded by a receive timeout
// so that a fault shows as a failure, never as a hang. Distinct sources are loopback
// addresses (127.0.0.2, 127.0.0.3, ...) bound before connecting.
#pragma once

#include <arpa/inet.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <sys/time.h>
#include <unistd.h>

#include <cerrno>
#include <chrono>
#include <cstdint>
#include <functional>
#include <optional>
#include <string>
#include <thread>

#include <gtest/gtest.h>

namespace parimonde::network::host::testing {

struct Reply {
  unsigned status = 0;
  std::string head;  // the status line and headers
  std::string body;
  bool has(std::string_view header) const {
    std::string lower;
    for (char c : head) lower += static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
    return lower.find(std::string("\r\n") + std::string(header) + ":") != std::string::npos;
  }
};

class Client {
 public:
  // Connects to `port` on `to` ("127.0.0.1" or "::1") from `from` (IPv4 only).
  Client(std::uint16_t port, const std::string& from = "127.0.0.2",
         const std::string& to = "127.0.0.1") {
    const bool v6 = to.find(':') != std::string::npos;
    fd_ = ::socket(v6 ? AF_INET6 : AF_INET, SOCK_STREAM, 0);
    timeval patience{10, 0};
    ::setsockopt(fd_, SOL_SOCKET, SO_RCVTIMEO, &patience, sizeof patience);
    if (v6) {
      sockaddr_in6 at{};
      at.sin6_family = AF_INET6;
      at.sin6_port = htons(port);
      ::inet_pton(AF_INET6, to.c_str(), &at.sin6_addr);
      connected_ = ::connect(fd_, reinterpret_cast<sockaddr*>(&at), sizeof at) == 0;
      return;
    }
    sockaddr_in source{};
    source.sin_family = AF_INET;
    ::inet_pton(AF_INET, from.c_str(), &source.sin_addr);
    ::bind(fd_, reinterpret_cast<sockaddr*>(&source), sizeof source);
    sockaddr_in at{};
    at.sin_family = AF_INET;
    at.sin_port = htons(port);
    ::inet_pton(AF_INET, to.c_str(), &at.sin_addr);
    connected_ = ::connect(fd_, reinterpret_cast<sockaddr*>(&at), sizeof at) == 0;
  }
  ~Client() { close(); }
  Client(Client&& other) noexcept : fd_(std::exchange(other.fd_, -1)), connected_(other.connected_) {}
  Client(const Client&) = delete;

  bool connected() const { return connected_; }
  // Keeps the socket's receive buffer at `bytes`, so that an answer this side does not read
  // soon stops the server's writing of it. (Far below 64 KiB the window stays shut for long.)
  void receiving_at_most(int bytes) { ::setsockopt(fd_, SOL_SOCKET, SO_RCVBUF, &bytes, sizeof bytes); }
  // Whether a byte has arrived that is not read yet; does not wait.
  bool has_bytes() {
    char c;
    return ::recv(fd_, &c, 1, MSG_PEEK | MSG_DONTWAIT) > 0;
  }
  void close() {
    if (fd_ >= 0) ::close(fd_);
    fd_ = -1;
  }

  bool send(std::string_view bytes) {
    while (!bytes.empty()) {
      const ssize_t n = ::send(fd_, bytes.data(), bytes.size(), MSG_NOSIGNAL);
      if (n <= 0) return false;
      bytes.remove_prefix(static_cast<std::size_t>(n));
    }
    return true;
  }

  // One answer, read to the end of its declared body; nothing when the connection closes
  // (or a read times out) first.
  std::optional<Reply> answer() {
    std::size_t end;
    while ((end = buffered_.find("\r\n\r\n")) == std::string::npos)
      if (!fill()) return std::nullopt;
    Reply reply;
    reply.head = buffered_.substr(0, end + 2);
    reply.status = static_cast<unsigned>(std::stoul(reply.head.substr(9, 3)));
    std::size_t length = 0;
    std::string lower;
    for (char c : reply.head) lower += static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
    if (const auto at = lower.find("\r\ncontent-length:"); at != std::string::npos)
      length = std::stoul(lower.substr(at + 17));
    buffered_.erase(0, end + 4);
    while (buffered_.size() < length)
      if (!fill()) return std::nullopt;
    reply.body = buffered_.substr(0, length);
    buffered_.erase(0, length);
    return reply;
  }

  // Whether the server closed the connection without sending a byte (an orderly end or a
  // reset both count); false when a byte came or the read timed out.
  bool closed_silently() {
    char c;
    const ssize_t n = ::recv(fd_, &c, 1, 0);
    return n == 0 || (n < 0 && (errno == ECONNRESET || errno == EPIPE));
  }

  std::optional<Reply> post(std::string_view path, std::string_view body,
                            std::string_view type = "application/json") {
    std::string request = "POST " + std::string(path) + " HTTP/1.1\r\nHost: h\r\n";
    if (!type.empty()) request += "Content-Type: " + std::string(type) + "\r\n";
    request += "Content-Length: " + std::to_string(body.size()) + "\r\n\r\n";
    request += body;
    if (!send(request)) return std::nullopt;
    return answer();
  }

 private:
  bool fill() {
    char piece[65536];
    const ssize_t n = ::recv(fd_, piece, sizeof piece, 0);
    if (n <= 0) return false;
    buffered_.append(piece, static_cast<std::size_t>(n));
    return true;
  }

  int fd_ = -1;
  bool connected_ = false;
  std::string buffered_;
};

// Waits, bounded, until `done` holds; false when it never did.
inline bool eventually(const std::function<bool()>& done) {
  const auto until = std::chrono::steady_clock::now() + std::chrono::seconds(20);
  while (!done()) {
    if (std::chrono::steady_clock::now() > until) return false;
    std::this_thread::sleep_for(std::chrono::milliseconds(5));
  }
  return true;
}

}  // namespace parimonde::network::host::testing
