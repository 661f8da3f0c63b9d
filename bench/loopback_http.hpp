// A kept-alive HTTP/1.1 client over loopback from a chosen source address, for the host
// benchmarks: POST a body, read the answer to the end of its declared length (whole, or
// piece by piece as it arrives).
#pragma once

#include <arpa/inet.h>
#include <netinet/in.h>
#include <netinet/tcp.h>
#include <sys/socket.h>
#include <unistd.h>

#include <algorithm>
#include <cstdint>
#include <functional>
#include <optional>
#include <string>
#include <string_view>

namespace parimonde::bench {

class Http {
 public:
  Http(std::uint16_t port, const std::string& from) : port_(port), from_(from) {}
  ~Http() { close(); }
  Http(const Http&) = delete;

  struct Answer {
    unsigned status = 0;
    std::string body;
  };

  // Reconnects once when a kept-alive connection was closed by the host.
  std::optional<Answer> post(std::string_view path, std::string_view body,
                             const std::string& token = "") {
    for (int attempt = 0; attempt < 2; ++attempt) {
      if (request(path, body, token))
        if (auto answer = read()) return answer;
      close();
    }
    return std::nullopt;
  }

  // The answer's body handed to `take` piece by piece as it arrives, its declared length
  // first: the status, or nothing when the answer broke off or `take` refused a piece.
  using Take = std::function<bool(std::string_view piece, std::size_t length)>;
  std::optional<unsigned> post_streamed(std::string_view path, std::string_view body,
                                        const std::string& token, const Take& take) {
    if (!request(path, body, token)) return std::nullopt;
    std::size_t length = 0;
    const auto status = read_head(length);
    if (!status) return std::nullopt;
    while (length > 0) {
      if (buffered_.empty() && !fill()) return std::nullopt;
      const std::size_t n = std::min(length, buffered_.size());
      if (!take(std::string_view(buffered_).substr(0, n), length)) return std::nullopt;
      buffered_.erase(0, n);
      length -= n;
    }
    return status;
  }

 private:
  bool connect() {
    fd_ = ::socket(AF_INET, SOCK_STREAM, 0);
    int one = 1;
    ::setsockopt(fd_, IPPROTO_TCP, TCP_NODELAY, &one, sizeof one);
    sockaddr_in source{};
    source.sin_family = AF_INET;
    ::inet_pton(AF_INET, from_.c_str(), &source.sin_addr);
    ::bind(fd_, reinterpret_cast<sockaddr*>(&source), sizeof source);
    sockaddr_in at{};
    at.sin_family = AF_INET;
    at.sin_port = htons(port_);
    ::inet_pton(AF_INET, "127.0.0.1", &at.sin_addr);
    if (::connect(fd_, reinterpret_cast<sockaddr*>(&at), sizeof at) == 0) return true;
    close();
    return false;
  }
  void close() {
    if (fd_ >= 0) ::close(fd_);
    fd_ = -1;
    buffered_.clear();
  }
  bool send(std::string_view bytes) {
    while (!bytes.empty()) {
      const ssize_t n = ::send(fd_, bytes.data(), bytes.size(), MSG_NOSIGNAL);
      if (n <= 0) return false;
      bytes.remove_prefix(static_cast<std::size_t>(n));
    }
    return true;
  }
  bool fill() {
    char piece[1 << 16];
    const ssize_t n = ::recv(fd_, piece, sizeof piece, 0);
    if (n <= 0) return false;
    buffered_.append(piece, static_cast<std::size_t>(n));
    return true;
  }
  bool request(std::string_view path, std::string_view body, const std::string& token) {
    if (fd_ < 0 && !connect()) return false;
    std::string head = "POST " + std::string(path) +
                       " HTTP/1.1\r\nHost: h\r\nContent-Type: application/json\r\n";
    if (!token.empty()) head += "Authorization: Bearer " + token + "\r\n";
    head += "Content-Length: " + std::to_string(body.size()) + "\r\n\r\n";
    return send(head) && send(body);
  }
  // The status, and the declared length of the body that follows.
  std::optional<unsigned> read_head(std::size_t& length) {
    std::size_t end;
    while ((end = buffered_.find("\r\n\r\n")) == std::string::npos)
      if (!fill()) return std::nullopt;
    std::string head = buffered_.substr(0, end + 2);
    for (char& c : head) c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
    length = 0;
    if (const auto at = head.find("\r\ncontent-length:"); at != std::string::npos)
      length = std::stoull(head.substr(at + 17));
    buffered_.erase(0, end + 4);
    return static_cast<unsigned>(std::stoul(head.substr(9, 3)));
  }
  std::optional<Answer> read() {
    Answer answer;
    std::size_t length = 0;
    const auto status = read_head(length);
    if (!status) return std::nullopt;
    answer.status = *status;
    answer.body.reserve(length);
    while (buffered_.size() < length) {
      answer.body += buffered_;
      length -= buffered_.size();
      buffered_.clear();
      if (!fill()) return std::nullopt;
    }
    answer.body.append(buffered_, 0, length);
    buffered_.erase(0, length);
    return answer;
  }

  std::uint16_t port_;
  std::string from_;
  int fd_ = -1;
  std::string buffered_;
};

}  // namespace parimonde::bench
