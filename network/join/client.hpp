// The judge side's HTTP/1.1 client and its two deadlines. Plain HTTP to a host's base
// address (the content travels sealed instead), on the network runtime's I/O threads.
//
// A connection is established within 5 s, with TCP keep-alive (first probe after 10 s
// quiet, then every 5 s, given up after 3) and a 30 s user time-out; a whole request, from
// its start to the last byte of its answer, fails after 1200 s. A connection whose answer
// was read to its end is kept for the next request to the same address for 10 s, below
// the host's 15 s wait for a next request head, so a kept connection is never one the host
// is closing. No redirect is followed and no proxy is used: every answer goes to its
// caller as it came. Requests carry "Host" and "Accept: */*", and no user agent.
//
// A `Client` is shared by any number of tasks at once.
#pragma once

#include <chrono>
#include <cstddef>
#include <cstdint>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "comparators/serve.hpp"
#include "network/error.hpp"

namespace parimonde::network::join {

using Duration = std::chrono::steady_clock::duration;

// The two deadlines of the judge side. ("long" cannot be a name, hence `lengthy`.)
struct Patience {
  Duration normal = std::chrono::seconds(30);    // steps, the other asks, every wait for bytes
  Duration lengthy = std::chrono::seconds(600);  // the asks that move content or corpus lists

  // The time from sending `ask` to the head of its answer: `lengthy` for "evidence",
  // "blob", "pieces", "piece", "listing" and "surveyed", `normal` for the others, plus one
  // second for each 16,384 bytes of the request body, in proportion, to the nanosecond.
  Duration answering(const comparators::serve::Ask& ask, std::size_t body_bytes) const;
};

// The client's settings; the defaults are the ones above. Tests shorten them, and send
// from a loopback address of their own, as the host counts attempts per source.
struct Settings {
  Duration connect = std::chrono::seconds(5);
  std::chrono::seconds keepalive_idle{10};
  std::chrono::seconds keepalive_interval{5};
  int keepalive_probes = 3;
  std::chrono::milliseconds user_timeout{30000};
  Duration whole = std::chrono::seconds(1200);
  Duration kept = std::chrono::seconds(10);
  std::string source;  // the local address to send from; empty lets the system choose
};

struct Header {
  std::string name;
  std::string value;
};

class Client;

// A request ready to be sent, or the reason it could not be prepared (an address that is
// not "http://host:port/path"), which sending reports.
struct Prepared {
  std::shared_ptr<const Client> client;
  std::string host;  // as the address has it, brackets and zone escapes removed
  std::uint16_t port = 0;
  std::string target;
  std::vector<Header> headers;
  std::string body;
  std::optional<std::string> fault;
};

class Client : public std::enable_shared_from_this<Client> {
 public:
  static Result<std::shared_ptr<Client>> make(Settings settings);
  ~Client();
  Client(const Client&) = delete;
  Client& operator=(const Client&) = delete;

  // A POST of `body` to `url`, a base address with its route appended.
  Prepared post(std::string_view url, std::vector<Header> headers, std::string body) const;
  const Settings& settings() const { return settings_; }
  // The connections kept for reuse at the moment, expired ones not counted.
  std::size_t kept() const;

  class Pool;  // the kept connections, behind their own lock (send.cpp)
  Pool& pool() const { return *pool_; }

 private:
  explicit Client(Settings settings);
  Settings settings_;
  std::unique_ptr<Pool> pool_;
};

// The HTTP client with its deadlines, as one pair: built when a pairing attempt starts,
// kept by the admitted connection that comes of it.
struct ClientPair {
  std::shared_ptr<Client> http;
  Patience patience;
};

// The client with the default settings and {30 s, 600 s}; fails (could not reach) only
// when the client cannot be built.
Result<ClientPair> client();
Result<ClientPair> client(const Settings& settings);

}  // namespace parimonde::network::join
