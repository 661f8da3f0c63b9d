#include "network/host/connection.hpp"

#include <algorithm>
#include <cctype>
#include <limits>
#include <optional>
#include <string>

#include <boost/asio/co_spawn.hpp>
#include <boost/asio/post.hpp>
#include <boost/asio/redirect_error.hpp>
#include <boost/asio/steady_timer.hpp>
#include <boost/asio/this_coro.hpp>
#include <boost/asio/use_awaitable.hpp>
#include <boost/asio/write.hpp>
#include <boost/beast/core/flat_buffer.hpp>
#include <boost/beast/http.hpp>

#include "network/host/runtime.hpp"
#include "network/host/watch.hpp"

namespace parimonde::network::host {

namespace {

namespace asio = boost::asio;
namespace beast = boost::beast;
namespace http = beast::http;
using tcp = asio::ip::tcp;

constexpr std::size_t kHeadLimit = 16 * 1024;
constexpr std::size_t kPiece = 16 * 1024;

using Parser = http::request_parser<http::buffer_body>;

std::string_view text(beast::string_view s) { return {s.data(), s.size()}; }

class SocketBody final : public Body {
 public:
  SocketBody(tcp::socket& socket, beast::flat_buffer& buffer, Parser& parser)
      : socket_(socket), buffer_(buffer), parser_(parser) {
    continues_ = beast::iequals(parser.get()[http::field::expect], "100-continue");
  }
  ~SocketBody() { interrupt_->socket = nullptr; }
  SocketBody(const SocketBody&) = delete;
  SocketBody& operator=(const SocketBody&) = delete;

  std::function<void()> interrupter() override {
    return [interrupt = interrupt_, executor = socket_.get_executor()] {
      asio::post(executor, [interrupt] {
        interrupt->hit = true;
        beast::error_code ignored;
        // Only a read of the body is ended: an answer being written goes on.
        if (interrupt->socket && interrupt->reading) interrupt->socket->cancel(ignored);
      });
    };
  }

  std::optional<std::uint64_t> declared() const override {
    const auto length = parser_.content_length();
    if (!length) return std::nullopt;
    return *length;
  }

  asio::awaitable<Piece> next(Instant deadline) override {
    if (failed_) co_return Piece{Piece::Kind::broken, {}};
    if (parser_.is_done()) co_return Piece{Piece::Kind::end, {}};
    if (interrupt_->hit) co_return fail(false);
    interrupt_->reading = true;
    const Piece piece = co_await read(deadline);
    interrupt_->reading = false;
    co_return piece;
  }

 private:
  asio::awaitable<Piece> read(Instant deadline) {
    beast::error_code ec;
    if (continues_) {
      // The peer waits for leave to send its body: given once, by the first read.
      continues_ = false;
      static constexpr std::string_view kContinue = "HTTP/1.1 100 Continue\r\n\r\n";
      Watch watch(socket_, deadline);
      co_await asio::async_write(socket_, asio::buffer(kContinue.data(), kContinue.size()),
                                 asio::redirect_error(asio::use_awaitable, ec));
      if (ec) co_return fail(watch.fired());
    }
    for (;;) {
      auto& body = parser_.get().body();
      body.data = piece_;
      body.size = sizeof piece_;
      Watch watch(socket_, deadline);
      co_await http::async_read_some(socket_, buffer_, parser_,
                                     asio::redirect_error(asio::use_awaitable, ec));
      if (ec == http::error::need_buffer) ec = {};
      if (ec) co_return fail(watch.fired());
      const std::size_t got = sizeof piece_ - parser_.get().body().size;
      if (got > 0) co_return Piece{Piece::Kind::data, std::string_view(piece_, got)};
      if (parser_.is_done()) co_return Piece{Piece::Kind::end, {}};
    }
  }

  Piece fail(bool late) {
    failed_ = true;  // the parser's state is lost with the cancelled read
    return Piece{late && !interrupt_->hit ? Piece::Kind::too_slow : Piece::Kind::broken, {}};
  }

  // Shared with interrupters, which may outlive the body; touched only on the strand.
  struct Interrupt {
    tcp::socket* socket;
    bool reading = false;
    bool hit = false;
  };

  tcp::socket& socket_;
  beast::flat_buffer& buffer_;
  Parser& parser_;
  bool continues_ = false;
  bool failed_ = false;
  std::shared_ptr<Interrupt> interrupt_ = std::make_shared<Interrupt>(&socket_);
  char piece_[kPiece];
};

// What a route gives back: an answer, or nothing when the connection is to close without
// one (a poisoned lock, a body that broke off).
using Outcome = std::optional<Answer>;

Answer plain_text(unsigned status, std::string body) {
  return Answer{status, "text/plain; charset=utf-8", std::move(body)};
}

// "application/json", or any "application/...+json" type; parameters allowed.
bool json_type(std::string_view value) {
  value = value.substr(0, value.find(';'));
  while (!value.empty() && (value.front() == ' ' || value.front() == '\t')) value.remove_prefix(1);
  while (!value.empty() && (value.back() == ' ' || value.back() == '\t')) value.remove_suffix(1);
  std::string mime(value);
  std::transform(mime.begin(), mime.end(), mime.begin(),
                 [](unsigned char c) { return static_cast<char>(std::tolower(c)); });
  constexpr std::string_view kApplication = "application/";
  if (!mime.starts_with(kApplication)) return false;
  const std::string_view subtype = std::string_view(mime).substr(kApplication.size());
  return subtype == "json" || (subtype.size() > 5 && subtype.ends_with("+json"));
}

asio::awaitable<Outcome> pair_route(const Router& router, const Limits& limits,
                                    const Peer& peer, Parser& parser, Body& body) {
  const Instant deadline = std::chrono::steady_clock::now() + limits.step_time;
  if (!router.pair) co_return Answer{501, {}, {}};
  if (!json_type(text(parser.get()[http::field::content_type])))
    co_return plain_text(415, "Expected request with `Content-Type: application/json`");
  const auto too_large = [] {
    return plain_text(413, "Failed to buffer the request body: length limit exceeded");
  };
  if (const auto declared = body.declared(); declared && *declared > kStepCap)
    co_return too_large();
  std::string bytes;
  for (bool whole = false; !whole;) {
    const Body::Piece piece = co_await body.next(deadline);
    switch (piece.kind) {
      case Body::Piece::Kind::data:
        if (bytes.size() + piece.bytes.size() > kStepCap) co_return too_large();
        bytes += piece.bytes;
        break;
      case Body::Piece::Kind::end:
        whole = true;
        break;
      case Body::Piece::Kind::too_slow:
        co_return Answer{408, {}, {}};
      case Body::Piece::Kind::broken:
        co_return std::nullopt;
    }
  }
  // Syntax alone here: a repeated key is for the record's reader to judge.
  if (auto document = support::json::parse(bytes, support::json::Repeats::Kept); !document)
    co_return plain_text(
        400, "Failed to parse the request body as JSON: " + document.error().describe());
  auto outcome = router.pair(peer, bytes);
  if (auto* answer = std::get_if<Answer>(&outcome)) co_return std::move(*answer);
  if (auto* unread = std::get_if<NotTheRecord>(&outcome))
    co_return plain_text(
        422, "Failed to deserialize the JSON body into the target type: " + unread->why);
  co_return std::nullopt;  // a poisoned lock ends the task
}

asio::awaitable<Outcome> route(const Router& router, const Limits& limits, const Peer& peer,
                               Parser& parser, Body& body) {
  const auto& request = parser.get();
  std::string_view path = text(request.target());
  path = path.substr(0, path.find('?'));
  const bool pair = path == "/pair";
  if (!pair && path != "/ask") co_return Answer{404, {}, {}};
  if (request.method() != http::verb::post) co_return Answer{405, {}, {}};
  if (pair) co_return co_await pair_route(router, limits, peer, parser, body);
  if (!router.ask) co_return Answer{501, {}, {}};
  auto answer = co_await router.ask(peer, request.base(), body);
  if (!answer) co_return std::nullopt;
  co_return std::move(*answer);
}

// Writes the answer piece by piece, each piece taken by the peer within `quiet_time`: a
// peer that stops reading its answer does not hold its place for ever.
asio::awaitable<bool> write_answer(tcp::socket& socket, http::response<http::string_body>& response,
                                   const Limits& limits) {
  http::response_serializer<http::string_body> serializer(response);
  beast::error_code ec;
  while (!serializer.is_done()) {
    Watch watch(socket, std::chrono::steady_clock::now() + limits.quiet_time);
    co_await http::async_write_some(socket, serializer,
                                    asio::redirect_error(asio::use_awaitable, ec));
    if (ec) co_return false;
  }
  co_return true;
}

// The same for a body made piece by piece on the sealing pool while it is written: the next
// piece is made while this one is written, two pieces in memory at a time.
asio::awaitable<bool> write_pieces(tcp::socket& socket, http::response<http::empty_body>& response,
                                   Pieces& pieces, const Limits& limits) {
  response.content_length(pieces.size());
  http::response_serializer<http::empty_body> serializer(response);
  beast::error_code ec;
  {
    Watch watch(socket, std::chrono::steady_clock::now() + limits.quiet_time);
    co_await http::async_write_header(socket, serializer,
                                      asio::redirect_error(asio::use_awaitable, ec));
    if (ec) co_return false;
  }
  // One piece being made; its end is told on the connection's strand.
  struct Making {
    explicit Making(const asio::any_io_executor& strand) : ready(strand) {}
    std::string piece;
    bool more = false;
    bool failed = false;  // no memory for it, say: the answer breaks off
    bool made = false;
    asio::steady_timer ready;
  };
  const auto strand = co_await asio::this_coro::executor;
  Making a(strand), b(strand);
  const auto make = [&](Making& m) {
    m.piece.clear();
    m.made = false;
    asio::post(Runtime::get().sealing(), [&pieces, &m, strand] {
      try {
        m.more = pieces.next(m.piece);
      } catch (...) {
        m.failed = true;
      }
      asio::post(strand, [&m] {
        m.made = true;
        m.ready.cancel();
      });
    });
  };
  // Never returns with a piece still being made: it refers to this frame.
  const auto made = [](Making& m) -> asio::awaitable<void> {
    while (!m.made) {
      m.ready.expires_at(Instant::max());
      beast::error_code ignored;
      co_await m.ready.async_wait(asio::redirect_error(asio::use_awaitable, ignored));
    }
  };
  Making* now = &a;
  Making* next = &b;
  make(*now);
  for (;;) {
    co_await made(*now);
    if (now->failed) co_return false;
    if (!now->more) co_return true;
    make(*next);
    {
      Watch watch(socket, std::chrono::steady_clock::now() + limits.quiet_time);
      co_await asio::async_write(socket, asio::buffer(now->piece),
                                 asio::redirect_error(asio::use_awaitable, ec));
    }
    if (ec) {
      co_await made(*next);
      co_return false;
    }
    std::swap(now, next);
  }
}

// Ends the sending side, then reads and drops what the peer still sends for a moment, so
// that closing on unread bytes does not reset the connection before the peer has read
// the answer.
asio::awaitable<void> close_gently(tcp::socket& socket) {
  constexpr auto kLinger = std::chrono::seconds(2);
  constexpr std::size_t kDrained = 1 << 20;
  beast::error_code ec;
  socket.shutdown(tcp::socket::shutdown_send, ec);
  if (ec) co_return;
  Watch watch(socket, std::chrono::steady_clock::now() + kLinger);
  char sink[4096];
  for (std::size_t drained = 0; drained < kDrained;) {
    drained += co_await socket.async_read_some(asio::buffer(sink),
                                               asio::redirect_error(asio::use_awaitable, ec));
    if (ec) co_return;
  }
}

}  // namespace

asio::awaitable<void> connection(tcp::socket socket, std::shared_ptr<const Router> router,
                                 Limits limits, Gate::Permit permit, Holdings held, Peer peer) {
  (void)permit;  // held for the life of the task
  (void)held;
  beast::flat_buffer buffer;
  for (;;) {
    Parser parser;
    parser.header_limit(kHeadLimit);
    parser.body_limit(std::numeric_limits<std::uint64_t>::max());  // each route caps its own
    beast::error_code ec;
    {
      Watch watch(socket, std::chrono::steady_clock::now() + limits.head_time);
      co_await http::async_read_header(socket, buffer, parser,
                                       asio::redirect_error(asio::use_awaitable, ec));
    }
    if (ec) co_return;  // late, malformed or gone: closed without an answer

    SocketBody body(socket, buffer, parser);
    Outcome outcome = co_await route(*router, limits, peer, parser, body);
    if (!outcome) co_return;

    const auto& request = parser.get();
    // A body left unread cannot be told from the next request: the connection ends.
    const bool keep = request.keep_alive() && parser.is_done();
    if (outcome->pieces) {
      http::response<http::empty_body> response{static_cast<http::status>(outcome->status),
                                                request.version()};
      if (!outcome->type.empty()) response.set(http::field::content_type, outcome->type);
      response.keep_alive(keep);
      if (!co_await write_pieces(socket, response, *outcome->pieces, limits)) co_return;
      if (!keep) co_return co_await close_gently(socket);
      continue;
    }
    http::response<http::string_body> response{static_cast<http::status>(outcome->status),
                                               request.version()};
    if (outcome->status == 405) response.set(http::field::allow, "POST");
    if (!outcome->type.empty()) response.set(http::field::content_type, outcome->type);
    response.body() = std::move(outcome->body);
    response.keep_alive(keep);
    response.prepare_payload();
    if (!co_await write_answer(socket, response, limits)) co_return;
    if (!keep) co_return co_await close_gently(socket);
  }
}

}  // namespace parimonde::network::host
