// The connections a client keeps for reuse, by host and port. A kept connection is taken
// only while younger than the client's expiry and still open (the host has not closed
// it); the others are closed as they are met.
#pragma once

#include <chrono>
#include <cstdint>
#include <map>
#include <mutex>
#include <optional>
#include <string>
#include <utility>

#include <boost/asio/ip/tcp.hpp>
#include <boost/beast/core/flat_buffer.hpp>

#include "network/join/client.hpp"

namespace parimonde::network::join {

class Client::Pool {
 public:
  using Instant = std::chrono::steady_clock::time_point;
  struct Entry {
    boost::asio::ip::tcp::socket socket;  // on its own strand
    Instant since;
  };

  explicit Pool(Duration expiry) : expiry_(expiry) {}

  std::optional<Entry> take(const std::string& host, std::uint16_t port);
  void give(const std::string& host, std::uint16_t port, Entry entry);
  std::size_t count() const;

 private:
  // Closes what has expired or been closed by the host; the lock is held.
  void sweep(Instant now);

  const Duration expiry_;
  mutable std::mutex mutex_;
  std::multimap<std::pair<std::string, std::uint16_t>, Entry> kept_;
};

}  // namespace parimonde::network::join
