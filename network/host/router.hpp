// The two routes of the host server and what their handlers are handed.
//
//   POST "/pair"  the body read as JSON (at most 65,536 bytes, "application/json" or a
//                 "+json" type) under a deadline of `step_time` from entering the route;
//                 once its syntax is known to be JSON the handler reads its record
//                 from the text and answers at once.
//   POST "/ask"   no layers: the handler reads the body itself, piece by piece.
//
// Any other path answers 404, another method on these paths 405, both with empty bodies.
// The answers a peer sees when the "/pair" body cannot be read:
//   415 "Expected request with `Content-Type: application/json`"
//   413 "Failed to buffer the request body: length limit exceeded"
//   400 "Failed to parse the request body as JSON: ..."
//   422 "Failed to deserialize the JSON body into the target type: ..."
//   408 with an empty body and no content type, when the deadline passes first.
#pragma once

#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <variant>

// Asio needs <utility> first with GCC 12.
#include <utility>

#include <boost/asio/awaitable.hpp>
#include <boost/asio/ip/tcp.hpp>
#include <boost/beast/http/fields.hpp>

#include "network/host/addresses.hpp"
#include "network/host/clocks.hpp"
#include "network/host/poisoned.hpp"
#include "support/json.hpp"

namespace parimonde::network::host {

inline constexpr std::size_t kStepCap = 65536;

// Who is on the other end of a connection.
struct Peer {
  boost::asio::ip::tcp::endpoint socket;  // as the connection reports it
  Address ip;                             // unmapped: what counts and comparisons use
};

// A body made while it is written, for an answer too large to hold whole beside what it
// is made from.
class Pieces {
 public:
  virtual ~Pieces() = default;
  // The whole body's length.
  virtual std::uint64_t size() const = 0;
  // Appends the next piece to `out`; false, appending nothing, at the end. Called off the
  // socket threads, one call at a time.
  virtual bool next(std::string& out) = 0;
};

struct Answer {
  unsigned status = 200;
  std::string type;  // content type; empty sends none
  std::string body;
  // Held until the answer is written (a place among the large answers, say).
  std::shared_ptr<const void> keep;
  // When set, the body, in place of `body`.
  std::shared_ptr<Pieces> pieces;
};

inline Answer json_answer(std::string body) {
  return Answer{200, "application/json", std::move(body)};
}

// The body of a request, as its handler reads it. Lives only while the handler runs.
class Body {
 public:
  struct Piece {
    enum class Kind { data, end, too_slow, broken };
    Kind kind;
    std::string_view bytes;  // data only; valid until the next call
  };

  // The length the request declares, if it declares one.
  virtual std::optional<std::uint64_t> declared() const = 0;
  // The next piece of the body, or its end, or too_slow once `deadline` passes first, or
  // broken when the peer sends something that is not a body or goes away.
  virtual boost::asio::awaitable<Piece> next(Instant deadline) = 0;
  // Ends a `next` in progress, or the next one, as broken. Callable from any thread, and
  // after the request is over, when it does nothing.
  virtual std::function<void()> interrupter() = 0;

 protected:
  ~Body() = default;
};

// "/pair": the body's JSON is not the record the route reads (answered 422).
struct NotTheRecord {
  std::string why;
};

struct Router {
  using PairOutcome = std::variant<Answer, NotTheRecord, PoisonedLock>;
  using Pair = std::function<PairOutcome(const Peer&, std::string_view body)>;
  using Ask = std::function<boost::asio::awaitable<Locked<Answer>>(
      const Peer&, const boost::beast::http::fields&, Body&)>;

  // A route whose handler is not given answers 501 with an empty body.
  Pair pair;
  Ask ask;
};

}  // namespace parimonde::network::host
