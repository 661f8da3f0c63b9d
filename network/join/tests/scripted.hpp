// A scripted HTTP server on loopback for the answers a host never gives: each connection is
// served on a thread of its own, its first request read whole with Beast, then handed to
// the script, which writes whatever bytes it likes. Every blocking read is bounded.
#pragma once

#include <sys/socket.h>
#include <sys/time.h>

#include <atomic>
#include <functional>
#include <mutex>
#include <string>
#include <string_view>
#include <thread>
#include <vector>

// Asio needs <utility> first with GCC 12.
#include <utility>

#include <boost/asio/connect.hpp>
#include <boost/asio/io_context.hpp>
#include <boost/asio/ip/tcp.hpp>
#include <boost/asio/write.hpp>
#include <boost/beast/core/flat_buffer.hpp>
#include <boost/beast/http.hpp>

namespace parimonde::network::join::testing {

namespace http = boost::beast::http;
using tcp = boost::asio::ip::tcp;
using Request = http::request<http::string_body>;

inline void bound_reads(tcp::socket& socket, int seconds) {
  timeval patience{seconds, 0};
  ::setsockopt(socket.native_handle(), SOL_SOCKET, SO_RCVTIMEO, &patience, sizeof patience);
}

// Writes `bytes` as they are; false when the peer has gone.
inline bool raw(tcp::socket& socket, std::string_view bytes) {
  boost::system::error_code ec;
  boost::asio::write(socket, boost::asio::buffer(bytes.data(), bytes.size()), ec);
  return !ec;
}

// A whole answer with a declared length.
inline std::string answer(unsigned status, std::string_view body,
                          std::string_view extra_headers = "") {
  return "HTTP/1.1 " + std::to_string(status) +
         " Scripted\r\nContent-Length: " + std::to_string(body.size()) + "\r\n" +
         std::string(extra_headers) + "\r\n" + std::string(body);
}

// Waits until the peer closes the connection (bounded by 20 s).
inline void held(tcp::socket& socket) {
  bound_reads(socket, 20);
  char sink[4096];
  boost::system::error_code ec;
  while (!ec) socket.read_some(boost::asio::buffer(sink), ec);
}

class Scripted {
 public:
  using Script = std::function<void(tcp::socket&, const Request&)>;

  explicit Scripted(Script script)
      : script_(std::move(script)),
        acceptor_(io_, tcp::endpoint(boost::asio::ip::make_address("127.0.0.1"), 0)) {
    port_ = acceptor_.local_endpoint().port();
    loop_ = std::thread([this] { accept(); });
  }
  ~Scripted() {
    stopping_ = true;
    {
      boost::system::error_code ec;
      tcp::socket wake(io_);
      wake.connect(acceptor_.local_endpoint(), ec);
    }
    loop_.join();
    std::lock_guard lock(mutex_);
    for (auto& t : served_) t.join();
  }
  Scripted(const Scripted&) = delete;

  std::uint16_t port() const { return port_; }
  std::string base() const { return "http://127.0.0.1:" + std::to_string(port_); }
  int requests() const { return requests_; }

 private:
  void accept() {
    for (;;) {
      tcp::socket socket(io_);
      boost::system::error_code ec;
      acceptor_.accept(socket, ec);
      if (stopping_) return;
      if (ec) continue;
      std::lock_guard lock(mutex_);
      served_.emplace_back([this, socket = std::move(socket)]() mutable { serve(socket); });
    }
  }
  void serve(tcp::socket& socket) {
    bound_reads(socket, 20);
    boost::beast::flat_buffer buffer;
    Request request;
    boost::system::error_code ec;
    http::read(socket, buffer, request, ec);
    if (ec) return;
    ++requests_;
    script_(socket, request);
  }

  Script script_;
  boost::asio::io_context io_;
  tcp::acceptor acceptor_;
  std::uint16_t port_ = 0;
  std::atomic<bool> stopping_{false};
  std::atomic<int> requests_{0};
  std::thread loop_;
  std::mutex mutex_;
  std::vector<std::thread> served_;
};

}  // namespace parimonde::network::join::testing
