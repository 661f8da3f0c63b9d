/*
 * Sends one HTTP request and reads its answer in two stages, both run on the strand of the
 * connection's socket. `sent` takes a kept socket or makes a new one, and `exchange` connects if
 * need be, writes the request and reads the head; the Response then owns the Stream.
 * `read_bytes_bounded` takes the Stream out again, so a body can be read once, and after a
 * complete body the socket may go back to the pool. A Response dropped unread closes its
 * connection. The limit on the whole request is an instant fixed in `sent` and carried to the last
 * read.
 */
#include "network/join/send.hpp"

#include <netinet/in.h>
#include <netinet/tcp.h>
#include <sys/mman.h>
#include <sys/socket.h>

#include <algorithm>
#include <cerrno>
#include <functional>
#include <limits>
#include <stop_token>
#include <thread>

#include <fmt/core.h>
#include <boost/asio/co_spawn.hpp>
#include <boost/asio/ip/tcp.hpp>
#include <boost/asio/redirect_error.hpp>
#include <boost/asio/steady_timer.hpp>
#include <boost/asio/strand.hpp>
#include <boost/asio/this_coro.hpp>
#include <boost/asio/use_awaitable.hpp>
#include <boost/beast/core/flat_buffer.hpp>
#include <boost/beast/http.hpp>

#include "network/host/runtime.hpp"
#include "network/host/watch.hpp"
#include "network/join/kept.hpp"

namespace parimonde::network::join {

namespace asio = boost::asio;
namespace beast = boost::beast;
namespace http = beast::http;
using tcp = asio::ip::tcp;
using host::Instant;
using host::Watch;

// All that one request needs while it runs, handed on by `unique_ptr` so that it has one owner at
// a time. `client` keeps the pool alive until the socket can be given back, and `buffer` may hold
// the first bytes of the body after the head is read.
struct Response::Stream {
  explicit Stream(tcp::socket s) : socket(std::move(s)) {}
  std::shared_ptr<const Client> client;
  std::string host;
  std::uint16_t port = 0;
  tcp::socket socket;
  beast::flat_buffer buffer;
  http::response_parser<http::buffer_body> parser;
  Instant whole;  // the client's limit on the whole request
};

namespace {

NetworkError reach(std::string text) { return NetworkError::cannot_reach(std::move(text)); }

// Whole seconds with any fraction cut off: 2.9 s is shown as 2.
std::string seconds(Duration d) {
  return std::to_string(std::chrono::duration_cast<std::chrono::seconds>(d).count());
}

// One request's two deadlines: the caller's, to the head of the answer, and the client's,
// for the whole request.
struct Deadlines {
  Instant within;
  Duration within_length;
  Instant whole;
  Duration whole_length;
};

// Why a wait that its watch ended at `by` failed.
std::string late(const Deadlines& l, Instant by) {
  // Comparing for equality works because `by` was chosen by `std::min` from these same instants.
  // On a tie the caller's deadline is the one named.
  if (by == l.within) return fmt::format("no answer within {} seconds", seconds(l.within_length));
  return fmt::format("the request took longer than {} seconds", seconds(l.whole_length));
}

// The counts go to the kernel as they stand, so the settings must hold the two keepalive times in
// seconds and the user timeout in milliseconds. Results are not looked at: an option the system
// refuses does not stop the connection.
void tune(tcp::socket& socket, const Settings& s) {
  const int fd = socket.native_handle();
  const int one = 1;
  const int idle = static_cast<int>(s.keepalive_idle.count());
  const int interval = static_cast<int>(s.keepalive_interval.count());
  const int probes = s.keepalive_probes;
  const unsigned user = static_cast<unsigned>(s.user_timeout.count());
  ::setsockopt(fd, SOL_SOCKET, SO_KEEPALIVE, &one, sizeof one);
  ::setsockopt(fd, IPPROTO_TCP, TCP_KEEPIDLE, &idle, sizeof idle);
  ::setsockopt(fd, IPPROTO_TCP, TCP_KEEPINTVL, &interval, sizeof interval);
  ::setsockopt(fd, IPPROTO_TCP, TCP_KEEPCNT, &probes, sizeof probes);
  ::setsockopt(fd, IPPROTO_TCP, TCP_USER_TIMEOUT, &user, sizeof user);
  ::setsockopt(fd, IPPROTO_TCP, TCP_NODELAY, &one, sizeof one);
}

// A fresh connection to the request's host, within the connect time and the request's
// deadlines.
asio::awaitable<Result<void>> connect(Response::Stream& s, const Settings& settings,
                                      const Deadlines& limits) {
  const auto executor = co_await asio::this_coro::executor;
  const Instant start = std::chrono::steady_clock::now();
  // One instant covers the resolving and all the addresses together; it does not start again for
  // the next address.
  const Instant by = std::min({limits.within, limits.whole, start + settings.connect});
  const auto timed_out = [&]() -> NetworkError {
    if (by == limits.within || by == limits.whole) return reach(late(limits, by));
    return reach(fmt::format("no connection within {} seconds", seconds(settings.connect)));
  };
  beast::error_code ec;
  tcp::resolver resolver(executor);
  tcp::resolver::results_type endpoints;
  {
    Watch watch(executor, by, [&resolver] { resolver.cancel(); });
    endpoints = co_await resolver.async_resolve(s.host, std::to_string(s.port),
                                                asio::redirect_error(asio::use_awaitable, ec));
    // The watch is asked before `ec`, because the cancelled look-up also ends with an error and
    // would otherwise be reported as a name that could not be resolved.
    if (watch.fired()) co_return std::unexpected(timed_out());
    if (ec)
      co_return std::unexpected(
          reach(fmt::format("{} could not be resolved: {}", s.host, ec.message())));
  }
  std::optional<asio::ip::address> source;
  if (!settings.source.empty()) source = asio::ip::make_address(settings.source);
  for (const auto& entry : endpoints) {
    const tcp::endpoint to = entry.endpoint();
    // A socket bound to an IPv4 source cannot reach an IPv6 address, nor the other way round, so
    // addresses of the other family are passed over.
    if (source && source->is_v4() != to.address().is_v4()) continue;
    beast::error_code ignored;
    // Each address gets a newly opened socket: the last attempt may have left this one failed or
    // of the other family.
    s.socket.close(ignored);
    s.socket.open(to.protocol(), ec);
    if (ec) continue;
    if (source) s.socket.bind(tcp::endpoint(*source, 0), ec);
    if (ec) continue;
    // Must follow `open`, since the options need a descriptor to be set on.
    tune(s.socket, settings);
    Watch watch(s.socket, by);
    co_await s.socket.async_connect(to, asio::redirect_error(asio::use_awaitable, ec));
    if (watch.fired()) co_return std::unexpected(timed_out());
    if (!ec) co_return Result<void>{};
  }
  // `ec` holds the last attempt's error, but is still clear when every address was passed over,
  // and then needs an error of its own.
  if (!ec) ec = asio::error::host_not_found;
  co_return std::unexpected(reach(fmt::format("connecting failed: {}", ec.message())));
}

// A kept connection skips the connecting. If it fails later, that is reported like any other
// failure and the request is not sent again.
asio::awaitable<Result<Response>> exchange(std::unique_ptr<Response::Stream> s, Prepared request,
                                           bool kept, Deadlines limits) {
  const Settings& settings = request.client->settings();
  if (!kept)
    if (auto connected = co_await connect(*s, settings, limits); !connected)
      co_return std::unexpected(std::move(connected.error()));
  // The deadlines are instants, so time spent connecting is gone: with 30 s to the head and 4 s
  // spent connecting, 26 s remain for writing and the head together.
  const Instant by = std::min(limits.within, limits.whole);

  http::request<http::string_body> head{http::verb::post, request.target, 11};
  for (auto& h : request.headers) head.set(h.name, h.value);
  head.set(http::field::accept, "*/*");
  head.body() = std::move(request.body);
  // Sets the length header from the body, so it has to come after the body is in place.
  head.prepare_payload();
  beast::error_code ec;
  {
    Watch watch(s->socket, by);
    co_await http::async_write(s->socket, head, asio::redirect_error(asio::use_awaitable, ec));
    if (watch.fired()) co_return std::unexpected(reach(late(limits, by)));
    if (ec)
      co_return std::unexpected(reach(fmt::format("sending the request failed: {}", ec.message())));
  }
  // Frees the sent body's memory before the wait for the answer; clearing the string would keep
  // its capacity.
  std::string{}.swap(head.body());
  s->parser.header_limit(64 * 1024);
  // Beast's own limit for a response body is far below kAnswerCap and would cut off long answers
  // that are allowed here.
  s->parser.body_limit(std::numeric_limits<std::uint64_t>::max());  // the reader caps
  {
    Watch watch(s->socket, by);
    co_await http::async_read_header(s->socket, s->buffer, s->parser,
                                     asio::redirect_error(asio::use_awaitable, ec));
    if (watch.fired()) co_return std::unexpected(reach(late(limits, by)));
    if (ec)
      co_return std::unexpected(
          reach(fmt::format("the connection ended before an answer: {}", ec.message())));
  }
  co_return Response(std::move(s));
}

NetworkError too_long(std::uint64_t cap) {
  return NetworkError::too_long(fmt::format("that answer is longer than {} bytes", cap));
}

// `out` at `size` bytes, its new bytes left as they are: the body is read over them.
void room(std::string& out, std::size_t size) {
  // A plain `resize` would first fill the new bytes with zeros. Bytes already read are preserved
  // when the buffer grows, but the new ones must not be used until the body has been written over
  // them.
  out.resize_and_overwrite(size, [size](char*, std::size_t) { return size; });
}

// 2097152 bytes; it must stay a power of two for the rounding masks in `Ahead` to work.
constexpr std::uintptr_t kStep = std::uintptr_t{2} << 20;

#ifndef MADV_POPULATE_WRITE
// For system headers that lack the name. A kernel that does not know the advice fails the call,
// which merely ends the thread.
#define MADV_POPULATE_WRITE 23
#endif

// Faults a large buffer's pages in ahead of the reader, on a thread of its own, front to
// back: the system's cost of fresh memory (zeroing, and on some machines far more) is then
// paid beside the transfer rather than in it. Stops, and is waited for, when it goes.
class Ahead {
 public:
  Ahead(std::string& out) {
    // Below 33554432 bytes no thread is started.
    if (out.size() < 16 * kStep) return;
    const auto start = reinterpret_cast<std::uintptr_t>(out.data());
    // Rounds inwards, so that no memory outside the string is touched. A 32 MiB buffer at 0x500010
    // gives 0x600000 to 0x2400000, which is 15 steps; the edges are faulted in by the reader
    // itself.
    const std::uintptr_t from = (start + kStep - 1) & ~(kStep - 1);
    const std::uintptr_t to = (start + out.size()) & ~(kStep - 1);
    // Only addresses are captured, so the buffer must not be resized or freed while this runs.
    // Populating does not change the contents, so it may overlap with the reading.
    faulting_ = std::jthread([from, to](std::stop_token stop) {
      for (std::uintptr_t at = from; at < to && !stop.stop_requested(); at += kStep)
        if (::madvise(reinterpret_cast<void*>(at), kStep, MADV_POPULATE_WRITE) != 0) return;
    });
  }

 private:
  std::jthread faulting_;
};

}  // namespace

// ---- the kept connections ----

namespace {

// Whether the host still holds the connection open and has sent nothing unasked.
bool quiet_and_open(tcp::socket& socket) {
  // Peeking without waiting tells the cases apart: 0 means the host has closed, a byte means it
  // sent something no request asked for, and only "would block" means idle and open.
  char c;
  const ssize_t n = ::recv(socket.native_handle(), &c, 1, MSG_PEEK | MSG_DONTWAIT);
  return n < 0 && (errno == EAGAIN || errno == EWOULDBLOCK);
}

}  // namespace

// Goes through the connections of all hosts, not just the one being asked for. Erasing an entry
// destroys its socket, which closes it.
void Client::Pool::sweep(Instant now) {
  for (auto it = kept_.begin(); it != kept_.end();) {
    if (now - it->second.since >= expiry_ || !quiet_and_open(it->second.socket))
      it = kept_.erase(it);
    else
      ++it;
  }
}

// What is found after the sweep needs no further test. It is removed under the same lock, so two
// requests cannot get the same connection.
std::optional<Client::Pool::Entry> Client::Pool::take(const std::string& host, std::uint16_t port) {
  std::lock_guard lock(mutex_);
  sweep(std::chrono::steady_clock::now());
  const auto it = kept_.find({host, port});
  if (it == kept_.end()) return std::nullopt;
  Entry entry = std::move(it->second);
  kept_.erase(it);
  return entry;
}

void Client::Pool::give(const std::string& host, std::uint16_t port, Entry entry) {
  std::lock_guard lock(mutex_);
  sweep(entry.since);
  kept_.emplace(std::pair{host, port}, std::move(entry));
}

std::size_t Client::Pool::count() const {
  std::lock_guard lock(mutex_);
  const_cast<Pool*>(this)->sweep(std::chrono::steady_clock::now());
  return kept_.size();
}

// ---- Response ----

Response::Response() = default;
Response::Response(std::unique_ptr<Stream> stream) : stream_(std::move(stream)) {}
Response::Response(Response&&) noexcept = default;
Response& Response::operator=(Response&&) noexcept = default;
Response::~Response() = default;

// 0 stands for a response without a stream, as after its body has been taken for reading.
unsigned Response::status() const { return stream_ ? stream_->parser.get().result_int() : 0; }

// A missing header and an empty one both give an empty string.
std::string Response::header(std::string_view name) const {
  if (!stream_) return {};
  const auto& head = stream_->parser.get();
  const auto it = head.find(beast::string_view(name.data(), name.size()));
  if (it == head.end()) return {};
  return std::string(it->value());
}

// ---- sending and reading ----

asio::awaitable<Result<Response>> sent(Prepared request, Duration within) {
  const Instant start = std::chrono::steady_clock::now();
  if (request.fault) co_return std::unexpected(reach(std::move(*request.fault)));
  const Settings& settings = request.client->settings();
  const Deadlines limits{start + within, within, start + settings.whole, settings.whole};
  auto kept = request.client->pool().take(request.host, request.port);
  // A kept socket stays on the strand it was made with; a fresh one gets its own. Running the
  // request there keeps its steps and its handlers from overlapping.
  auto executor = kept ? kept->socket.get_executor()
                       : asio::any_io_executor(asio::make_strand(host::Runtime::get().io()));
  auto stream =
      std::make_unique<Response::Stream>(kept ? std::move(kept->socket) : tcp::socket(executor));
  stream->client = request.client;
  stream->host = request.host;
  stream->port = request.port;
  stream->whole = limits.whole;
  // `kept` still has a value although its socket was moved out, so it still tells whether to
  // connect.
  auto task = exchange(std::move(stream), std::move(request), kept.has_value(), limits);
  co_return co_await asio::co_spawn(executor, std::move(task), asio::use_awaitable);
}

namespace {

// One wait for more bytes under `per_read` (and the whole request's limit); the failure
// when it ends without bytes.
struct Waited {
  beast::error_code ec;
  bool late = false;
  bool whole = false;
};

// `whole` is tested first because it is set only together with `late`. Running out the whole
// request's limit is an unexpected answer here, while a stall counts as not reaching the host.
NetworkError failed(const Response::Stream& s, const Waited& w) {
  if (w.whole)
    return NetworkError::unexpected(fmt::format("the request took longer than {} seconds",
                                                seconds(s.client->settings().whole)));
  if (w.late) return reach(std::string(kStoppedArriving));
  return NetworkError::unexpected(fmt::format("the answer broke off: {}", w.ec.message()));
}

// Call only once the body is complete. Bytes left in the buffer belong to no request and would be
// lost, as the pool takes only the socket. The age starts anew at each return, so the expiry
// measures idle time.
void keep_if_reusable(Response::Stream& s) {
  if (s.parser.get().keep_alive() && s.buffer.size() == 0)
    s.client->pool().give(
        s.host, s.port, Client::Pool::Entry{std::move(s.socket), std::chrono::steady_clock::now()});
}

// A declared length is read straight from the socket into its place, as much at a time as
// the connection holds.
asio::awaitable<Result<std::string>> read_declared(std::unique_ptr<Response::Stream> s,
                                                   std::size_t length, Duration per_read,
                                                   const Arrival& arrival) {
  std::string out;
  room(out, length);
  // Declared after `out`, so it is stopped and joined before the buffer can be freed, on a failure
  // too.
  const Ahead ahead(out);
  // The head's read may have brought body bytes along. With a length of 1000 and 1200 bytes
  // buffered, 1000 are taken, the loop is skipped, and the 200 left over keep the connection out
  // of the pool.
  std::size_t got = std::min(length, s->buffer.size());
  asio::buffer_copy(asio::buffer(out.data(), got), s->buffer.data());
  s->buffer.consume(got);
  if (arrival && got > 0) arrival(out.data(), got);
  while (got < length) {
    // Set anew for each read, so a slow but steady body goes on until the whole request's limit.
    const Instant by = std::min(std::chrono::steady_clock::now() + per_read, s->whole);
    Waited w;
    std::size_t n = 0;
    {
      Watch watch(s->socket, by);
      n = co_await s->socket.async_read_some(asio::buffer(out.data() + got, length - got),
                                             asio::redirect_error(asio::use_awaitable, w.ec));
      w.late = watch.fired();
      w.whole = w.late && by == s->whole;
    }
    if (w.ec) co_return std::unexpected(failed(*s, w));
    got += n;
    if (arrival) arrival(out.data(), got);
  }
  keep_if_reusable(*s);
  co_return out;
}

// Any other body (chunked, or ended by closing) through the parser, the cap checked
// before every append.
asio::awaitable<Result<std::string>> read_framed(std::unique_ptr<Response::Stream> s,
                                                 Duration per_read, std::uint64_t cap) {
  auto& parser = s->parser;
  std::string out;
  std::size_t got = 0;
  while (!parser.is_done()) {
    // The buffer doubles from 65536. Under a cap of 1048576 it reaches 1048576 and then 1048577,
    // where the one extra byte reveals a body that is too long.
    if (got == out.size()) {
      // One more than the cap, so that a body passing it shows.
      const std::uint64_t next =
          std::min<std::uint64_t>(std::max<std::uint64_t>(out.size() * 2, 64 * 1024), cap + 1);
      if (next <= out.size()) co_return std::unexpected(too_long(cap));
      room(out, static_cast<std::size_t>(next));
    }
    auto& body = parser.get().body();
    // Pointed at the free space in every round, because growing may have moved the buffer.
    body.data = out.data() + got;
    body.size = out.size() - got;
    const Instant by = std::min(std::chrono::steady_clock::now() + per_read, s->whole);
    Waited w;
    {
      Watch watch(s->socket, by);
      co_await http::async_read_some(s->socket, s->buffer, parser,
                                     asio::redirect_error(asio::use_awaitable, w.ec));
      w.late = watch.fired();
      w.whole = w.late && by == s->whole;
    }
    // The parser's way of saying that the space it was given is full, which the next round
    // remedies by growing.
    if (w.ec == http::error::need_buffer) w.ec = {};
    if (w.ec || w.late) co_return std::unexpected(failed(*s, w));
    // The parser leaves the unused space in `size`: 60000 left of 65536 means 5536 bytes are in.
    got = out.size() - parser.get().body().size;
    if (got > cap) co_return std::unexpected(too_long(cap));
  }
  out.resize(got);
  keep_if_reusable(*s);
  co_return out;
}

asio::awaitable<Result<std::string>> read_body(std::unique_ptr<Response::Stream> s,
                                               Duration per_read, std::uint64_t cap,
                                               Arrival arrival) {
  const auto declared = s->parser.content_length();
  // Refused on the declared length alone, before any memory is set aside for the body.
  if (declared && *declared > cap) co_return std::unexpected(too_long(cap));
  if (s->parser.is_done()) {
    keep_if_reusable(*s);
    co_return std::string{};
  }
  if (declared && !s->parser.chunked()) {
    // `arrival` goes by reference and lives in this coroutine, which waits here until the reading
    // is done.
    auto task =
        read_declared(std::move(s), static_cast<std::size_t>(*declared), per_read, arrival);
    co_return co_await std::move(task);
  }
  auto task = read_framed(std::move(s), per_read, cap);
  co_return co_await std::move(task);
}

}  // namespace

asio::awaitable<Result<std::string>> read_bytes_bounded(Response response, Duration per_read,
                                                        std::uint64_t cap, Arrival arrival) {
  if (!response.stream_) co_return std::string{};
  // Fetched before the stream is moved away on the next line.
  auto executor = response.stream_->socket.get_executor();
  auto task = read_body(std::move(response.stream_), per_read, cap, std::move(arrival));
  co_return co_await asio::co_spawn(executor, std::move(task), asio::use_awaitable);
}

}  // namespace parimonde::network::join
