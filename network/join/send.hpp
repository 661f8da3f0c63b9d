// The two steps of every request of the judge side: `sent` starts a prepared request and
// waits, within one deadline, for the head of its answer; `read_bytes_bounded` reads the
// body piece by piece, each wait for more bytes under a fresh deadline, the whole capped.
// Neither judges the status: each caller does.
//
//   no head within `within`          could not reach  "no answer within {} seconds"
//                                                      (whole seconds, fraction dropped)
//   the client fails before the head could not reach  the client's description
//   a declared length above `cap`    too long         "that answer is longer than {} bytes"
//                                                      (nothing of the body read)
//   no piece within `per_read`       could not reach  "the answer stopped arriving"
//   the body breaks off              unexpected       the client's description
//   the pieces pass `cap`            too long         as for a declared length
//
// A failure drops the connection and whatever of the body was read.
#pragma once

#include <cstdint>
#include <functional>
#include <memory>
#include <string>

// Asio needs <utility> first with GCC 12.
#include <utility>

#include <boost/asio/awaitable.hpp>

#include "network/error.hpp"
#include "network/join/client.hpp"

namespace parimonde::network::join {

inline constexpr std::string_view kStoppedArriving = "the answer stopped arriving";

// An answer whose head has arrived and whose body is still on its connection. Dropping it
// unread closes the connection.
// Told after each read of a body read straight into its place: the buffer and the bytes
// in it so far. It may rewrite those bytes; the rest of the buffer is the reader's.
using Arrival = std::function<void(char* body, std::size_t got)>;

class Response {
 public:
  Response();
  Response(Response&&) noexcept;
  Response& operator=(Response&&) noexcept;
  ~Response();

  unsigned status() const;
  // The value of header `name` (case-insensitive), empty when it is absent.
  std::string header(std::string_view name) const;

  struct Stream;  // the connection, its buffer and the parser holding the head
  explicit Response(std::unique_ptr<Stream> stream);

 private:
  std::unique_ptr<Stream> stream_;
  friend boost::asio::awaitable<Result<Response>> sent(Prepared request, Duration within);
  friend boost::asio::awaitable<Result<std::string>> read_bytes_bounded(Response response,
                                                                        Duration per_read,
                                                                        std::uint64_t cap,
                                                                        Arrival arrival);
};

boost::asio::awaitable<Result<Response>> sent(Prepared request, Duration within);
// The whole body, at most `cap` bytes, in one buffer: read straight into its place when
// the length is declared, `arrival` told of each read then. A body read to its end leaves
// its connection kept for reuse.
boost::asio::awaitable<Result<std::string>> read_bytes_bounded(Response response, Duration per_read,
                                                               std::uint64_t cap,
                                                               Arrival arrival = {});

}  // namespace parimonde::network::join
