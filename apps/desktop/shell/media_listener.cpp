#include "apps/desktop/shell/media_listener.hpp"

// Asio needs <utility> first with GCC 12.
#include <utility>

#include <algorithm>
#include <array>
#include <thread>
#include <vector>

#include <fmt/core.h>
#include <boost/asio.hpp>
#include <boost/beast/core.hpp>
#include <boost/beast/http.hpp>

#include "apps/desktop/shell/asset_url.hpp"
#include "apps/desktop/shell/file_answer.hpp"
#include "support/random.hpp"

namespace parimonde::desktop::shell {

namespace asio = boost::asio;
namespace beast = boost::beast;
namespace http = beast::http;
using tcp = asio::ip::tcp;

namespace {

constexpr std::string_view kRoad = "/asset/";
constexpr std::size_t kHeadLimit = 8 * 1024;

// Every byte looked at whatever the first difference, so the time taken tells nothing of
// where a guess went wrong. The length is no secret.
bool same_secret(std::string_view given, std::string_view secret) {
  if (given.size() != secret.size()) return false;
  unsigned char diff = 0;
  for (std::size_t i = 0; i < secret.size(); ++i)
    diff |= static_cast<unsigned char>(given[i] ^ secret[i]);
  return diff == 0;
}

std::string_view text(beast::string_view s) { return {s.data(), s.size()}; }

std::expected<std::string, std::string> fresh_secret() {
  std::array<std::uint8_t, 16> bytes{};
  if (auto got = support::random_bytes(bytes); !got) return std::unexpected(got.error().message);
  std::string out;
  for (std::uint8_t b : bytes) out += fmt::format("{:02x}", b);
  return out;
}

class Connection;

}  // namespace

struct MediaListener::Server {
  Server(const AssetScope& s, Limits l) : scope(s), limits(l), acceptor(io), retry(io) {}

  void accept();
  void release();  // a connection has ended (io thread)
  void stop();     // io thread
  // The places taken, and the oldest open connection that has not shown the secret.
  int held();
  std::shared_ptr<Connection> oldest_unproven();

  const AssetScope& scope;
  const Limits limits;
  std::string secret, host, origin, base;
  // io thread only (declared before the context, whose end may still end connections):
  bool waiting = false;  // no accept is pending: every place is taken by a proven connection
  bool stopping = false;
  std::vector<std::weak_ptr<Connection>> live;  // in the order accepted
  asio::io_context io;
  tcp::acceptor acceptor;
  asio::steady_timer retry;  // after a failed accept (no descriptor left, say)
  std::thread thread;
};

namespace {

class Connection : public std::enable_shared_from_this<Connection> {
 public:
  Connection(tcp::socket socket, MediaListener::Server& server)
      : stream_(std::move(socket)), server_(server), chunk_(server.limits.chunk) {}
  Connection(const Connection&) = delete;
  Connection& operator=(const Connection&) = delete;
  ~Connection() { server_.release(); }

  void begin() { read_head(server_.limits.head); }
  void close() {
    closed_ = true;
    stream_.close();
  }
  bool closed() const { return closed_; }
  // A request on it has shown the secret.
  bool proven() const { return proven_; }

 private:
  void read_head(std::chrono::seconds deadline) {
    parser_.emplace();
    parser_->header_limit(kHeadLimit);
    parser_->body_limit(0);
    stream_.expires_after(deadline);
    http::async_read(
        stream_, buffer_, *parser_,
        [self = shared_from_this()](beast::error_code ec, std::size_t) { self->on_head(ec); });
  }

  void on_head(beast::error_code ec) {
    if (ec) {
      // A head that is too large or carries a body is refused; anything else (the client
      // went away, the deadline passed) just ends the connection.
      if (ec == http::error::header_limit || ec == http::error::body_limit ||
          ec == http::error::unexpected_body)
        return refuse(http::status::bad_request);
      return close();
    }
    const auto& request = parser_->get();
    const http::verb verb = request.method();
    if (verb != http::verb::get && verb != http::verb::head)
      return refuse(http::status::method_not_allowed);
    if (text(request[http::field::host]) != server_.host) return refuse(http::status::forbidden);
    head_only_ = verb == http::verb::head;
    keep_ = request.keep_alive();

    std::optional<std::string> path;
    std::string_view target = text(request.target());
    if (target.starts_with(kRoad)) {
      target.remove_prefix(kRoad.size());
      const auto slash = target.find('/');
      if (slash != std::string_view::npos && same_secret(target.substr(0, slash), server_.secret)) {
        proven_ = true;
        path = decoded_path(target.substr(slash + 1));
      }
    }
    FileAnswer answer = answer_file(server_.scope, path, text(request[http::field::range]));
    // A refusal ends the connection, so a client without the secret cannot keep a place by
    // asking again and again.
    if (answer.status >= 400) keep_ = false;
    respond(answer);
  }

  void refuse(http::status status) {
    keep_ = false;
    head_only_ = true;
    FileAnswer answer;
    answer.status = static_cast<int>(status);
    answer.reason = "";
    if (status == http::status::method_not_allowed)
      answer.headers.emplace_back("Allow", "GET, HEAD");
    respond(answer);
  }

  void respond(FileAnswer& answer) {
    response_ = {};
    response_.version(11);
    response_.result(static_cast<unsigned>(answer.status));
    for (const auto& [name, value] : page_may_read()) response_.set(name, value);
    for (const auto& [name, value] : answer.headers) response_.set(name, value);
    response_.set(http::field::cache_control, "no-store");
    response_.set("X-Content-Type-Options", "nosniff");
    if (!answer.type.empty()) response_.set(http::field::content_type, answer.type);
    response_.content_length(answer.length);
    response_.keep_alive(keep_);
    body_ = std::move(answer.body);
    left_ = head_only_ ? 0 : answer.length;
    serializer_.emplace(response_);
    stream_.expires_after(server_.limits.write);
    http::async_write_header(stream_, *serializer_,
                             [self = shared_from_this()](beast::error_code ec, std::size_t) {
                               if (ec) return self->close();
                               self->write_body();
                             });
  }

  // One chunk at a time, each read just before it is sent.
  void write_body() {
    if (left_ == 0) return finish();
    // Never past the announced length: on a kept connection a surplus would be read as the
    // next answer.
    auto got = body_.read(chunk_.data(), std::min<std::uint64_t>(chunk_.size(), left_));
    if (got.error != 0 || got.count == 0) return close();  // the length was promised
    left_ -= got.count;
    stream_.expires_after(server_.limits.write);
    asio::async_write(stream_, asio::buffer(chunk_.data(), got.count),
                      [self = shared_from_this()](beast::error_code ec, std::size_t) {
                        if (ec) return self->close();
                        self->write_body();
                      });
  }

  void finish() {
    body_.close();
    serializer_.reset();
    if (!keep_) {
      beast::error_code ec;
      stream_.socket().shutdown(tcp::socket::shutdown_send, ec);
      return close();
    }
    read_head(server_.limits.idle);
  }

  beast::tcp_stream stream_;
  MediaListener::Server& server_;
  beast::flat_buffer buffer_{kHeadLimit * 2};
  std::optional<http::request_parser<http::empty_body>> parser_;
  http::response<http::empty_body> response_;
  std::optional<http::response_serializer<http::empty_body>> serializer_;
  PieceReader body_;
  std::vector<char> chunk_;
  std::uint64_t left_ = 0;
  bool keep_ = false;
  bool head_only_ = false;
  bool proven_ = false;
  bool closed_ = false;
};

}  // namespace

int MediaListener::Server::held() {
  std::erase_if(live, [](const auto& w) { return w.expired(); });
  return static_cast<int>(
      std::ranges::count_if(live, [](const auto& w) { return !w.lock()->closed(); }));
}

std::shared_ptr<Connection> MediaListener::Server::oldest_unproven() {
  for (const auto& w : live)
    if (auto c = w.lock(); c && !c->closed() && !c->proven()) return c;
  return nullptr;
}

// With every place taken, a newcomer is still accepted while some connection has not shown
// the secret: the oldest such one gives its place up, so connections that never prove
// themselves cannot keep the players out. Only proven connections make newcomers wait.
void MediaListener::Server::accept() {
  if (stopping) return;
  if (held() >= limits.connections && !oldest_unproven()) {
    waiting = true;  // the next place freed resumes accepting
    return;
  }
  acceptor.async_accept([this](beast::error_code ec, tcp::socket socket) {
    if (stopping || !acceptor.is_open()) return;
    if (ec) {
      retry.expires_after(std::chrono::milliseconds(200));
      retry.async_wait([this](beast::error_code) { accept(); });
      return;
    }
    auto connection = std::make_shared<Connection>(std::move(socket), *this);
    live.push_back(connection);
    if (held() > limits.connections) {
      // The oldest unproven one, the newcomer itself when every other place is proven.
      if (auto evicted = oldest_unproven()) evicted->close();
    }
    if (!connection->closed()) connection->begin();
    accept();
  });
}

void MediaListener::Server::release() {
  if (waiting && !stopping) {
    waiting = false;
    accept();
  }
}

void MediaListener::Server::stop() {
  stopping = true;
  beast::error_code ec;
  acceptor.close(ec);
  retry.cancel();
  for (const auto& w : live)
    if (auto c = w.lock()) c->close();
}

std::expected<std::unique_ptr<MediaListener>, std::string> MediaListener::start(
    const AssetScope& scope, Limits limits) {
  auto server = std::make_unique<Server>(scope, limits);
  auto secret = fresh_secret();
  if (!secret) return std::unexpected("no secret could be drawn: " + secret.error());
  server->secret = std::move(*secret);
  beast::error_code ec;
  const tcp::endpoint loopback(asio::ip::address_v4::loopback(), 0);
  server->acceptor.open(loopback.protocol(), ec);
  if (!ec) server->acceptor.bind(loopback, ec);
  if (!ec) server->acceptor.listen(asio::socket_base::max_listen_connections, ec);
  if (ec) return std::unexpected("the media address could not be opened: " + ec.message());
  const auto port = server->acceptor.local_endpoint(ec).port();
  if (ec) return std::unexpected("the media address could not be opened: " + ec.message());
  server->host = fmt::format("127.0.0.1:{}", port);
  server->origin = "http://" + server->host;
  server->base = fmt::format("{}{}{}/", server->origin, kRoad, server->secret);
  server->accept();
  server->thread = std::thread([s = server.get()] {
    try {
      s->io.run();
    } catch (...) {
      // Nothing of the road may end the program; the players then fail to load.
    }
  });
  return std::unique_ptr<MediaListener>(new MediaListener(std::move(server)));
}

MediaListener::MediaListener(std::unique_ptr<Server> server) : server_(std::move(server)) {}

MediaListener::~MediaListener() {
  asio::post(server_->io, [s = server_.get()] { s->stop(); });
  if (server_->thread.joinable()) server_->thread.join();
  server_->stopping = true;  // whatever the context still holds ends without accepting
}

const std::string& MediaListener::origin() const { return server_->origin; }
const std::string& MediaListener::base() const { return server_->base; }
std::string MediaListener::url(std::string_view path) const {
  return server_->base + encoded_path(path);
}

}  // namespace parimonde::desktop::shell
