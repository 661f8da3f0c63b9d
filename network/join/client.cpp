/*
 * Builds the judge's HTTP client, turns a URL into a request ready to send, and works out how long
 * its answer may take. `Client::make` checks the settings before a client exists; `post` then
 * splits the URL into host, port and target, and records a bad address in the request's `fault`
 * instead of returning an error. Each prepared request shares ownership of its client, which keeps
 * the connection pool alive as long as the request.
 */
#include "network/join/client.hpp"

#include <sys/socket.h>

#include <cctype>

#include <fmt/core.h>
#include <boost/asio/ip/address.hpp>

#include "network/join/kept.hpp"

namespace parimonde::network::join {

namespace {

using comparators::serve::Ask;

// Picks the deadline in `answering`: a kind of ask not listed here gets the `normal` one.
bool moves_content(const Ask& ask) {
  return std::holds_alternative<Ask::Evidence>(ask.kind) ||
         std::holds_alternative<Ask::Blob>(ask.kind) ||
         std::holds_alternative<Ask::Pieces>(ask.kind) ||
         std::holds_alternative<Ask::Piece>(ask.kind) ||
         std::holds_alternative<Ask::Listing>(ask.kind) ||
         std::holds_alternative<Ask::Surveyed>(ask.kind);
}

int hex_value(char c) {
  if (c >= '0' && c <= '9') return c - '0';
  if (c >= 'a' && c <= 'f') return c - 'a' + 10;
  if (c >= 'A' && c <= 'F') return c - 'A' + 10;
  return -1;
}

// "%XX" escapes undone, or none when one is broken.
std::optional<std::string> unescaped(std::string_view text) {
  std::string out;
  for (std::size_t i = 0; i < text.size(); ++i) {
    if (text[i] != '%') {
      out += text[i];
      continue;
    }
    // Both digits must be there: "a%2" ends too early and is refused.
    if (i + 2 >= text.size()) return std::nullopt;
    const int hi = hex_value(text[i + 1]), lo = hex_value(text[i + 2]);
    if (hi < 0 || lo < 0) return std::nullopt;
    out += static_cast<char>(hi * 16 + lo);
    // Steps over the two digits, so an unescaped "%" is not read again: "%2541" gives "%41", not
    // "A".
    i += 2;
  }
  return out;
}

std::optional<std::uint16_t> port_of(std::string_view digits) {
  // Five digits at most keep `value` within 99999, so the sum below cannot overflow.
  if (digits.empty() || digits.size() > 5) return std::nullopt;
  unsigned value = 0;
  for (const char c : digits) {
    if (c < '0' || c > '9') return std::nullopt;
    value = value * 10 + static_cast<unsigned>(c - '0');
  }
  if (value > 65535) return std::nullopt;
  return static_cast<std::uint16_t>(value);
}

}  // namespace

Duration Patience::answering(const Ask& ask, std::size_t body_bytes) const {
  // The product is taken in 128 bits, as 64 would overflow for bodies above about 18 GB. A body of
  // 24,576 bytes adds 1,500,000,000 ns, or 1.5 s.
  const auto extra = static_cast<std::int64_t>(static_cast<unsigned __int128>(body_bytes) *
                                               1'000'000'000u / 16384u);
  return (moves_content(ask) ? lengthy : normal) + std::chrono::nanoseconds(extra);
}

// The pool reads `settings_`, not the moved-from parameter; this relies on `settings_` being
// declared before `pool_`.
Client::Client(Settings settings)
    : settings_(std::move(settings)), pool_(std::make_unique<Pool>(settings_.kept)) {}

// Defined here because destroying the `unique_ptr` needs `Pool` to be a complete type.
Client::~Client() = default;

Result<std::shared_ptr<Client>> Client::make(Settings settings) {
  if (!settings.source.empty()) {
    boost::system::error_code ec;
    boost::asio::ip::make_address(settings.source, ec);
    if (ec)
      return std::unexpected(NetworkError::cannot_reach(
          fmt::format("the address to send from, {}, is not an IP address", settings.source)));
  }
  // The constructor is private, which rules out `make_shared`. The client must be owned by a
  // `shared_ptr`, or `shared_from_this` in `post` throws.
  return std::shared_ptr<Client>(new Client(std::move(settings)));
}

std::size_t Client::kept() const { return pool_->count(); }

Prepared Client::post(std::string_view url, std::vector<Header> headers, std::string body) const {
  Prepared out;
  out.client = shared_from_this();
  out.headers = std::move(headers);
  out.body = std::move(body);
  // Moves `out` away, so each use must return at once.
  const auto refuse = [&] {
    out.fault = fmt::format("that is not an address a request can go to: {}", url);
    return std::move(out);
  };
  constexpr std::string_view kScheme = "http://";
  if (!url.starts_with(kScheme)) return refuse();
  std::string_view rest = url.substr(kScheme.size());
  const auto slash = rest.find('/');
  std::string_view authority = rest.substr(0, slash);
  out.target = slash == std::string_view::npos ? "/" : std::string(rest.substr(slash));
  std::string_view port;
  if (authority.starts_with('[')) {
    const auto close = authority.find(']');
    // Nothing but a colon may follow the bracket. "[fe80::1%25eth0]:8080" gives host
    // "fe80::1%eth0" and port 8080.
    if (close == std::string_view::npos || authority.substr(close + 1, 1) != ":") return refuse();
    auto host = unescaped(authority.substr(1, close - 1));
    if (!host || host->empty()) return refuse();
    out.host = std::move(*host);
    port = authority.substr(close + 2);
  } else {
    const auto colon = authority.rfind(':');
    if (colon == std::string_view::npos || colon == 0) return refuse();
    out.host = std::string(authority.substr(0, colon));
    port = authority.substr(colon + 1);
  }
  const auto number = port_of(port);
  if (!number) return refuse();
  out.port = *number;
  // Sent as the URL has it, with port, brackets and escapes, unlike `out.host`.
  out.headers.insert(out.headers.begin(), Header{"host", std::string(authority)});
  return out;
}

Result<ClientPair> client(const Settings& settings) {
  return ClientPair{TRY(Client::make(settings)), Patience{}};
}

Result<ClientPair> client() { return client(Settings{}); }

}  // namespace parimonde::network::join
