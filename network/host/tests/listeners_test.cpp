#include "network/host/listeners.hpp"

#include <deque>

#include <gtest/gtest.h>

#include "network/host/tests/loopback.hpp"
#include "support/os_error.hpp"

namespace parimonde::network::host {
namespace {

using testing::Client;
using testing::eventually;
using namespace std::chrono_literals;

// "/pair" answers the length of the member "pad" of an object, and calls anything else
// not its record.
Router sizing_router() {
  Router router;
  router.pair = [](const Peer&, std::string_view body)
      -> std::variant<Answer, NotTheRecord, PoisonedLock> {
    const auto root = nlohmann::ordered_json::parse(body);
    // Looked at before "pad", so such a body always yields the poisoned lock, for which the route
    // test expects the connection to close without an answer.
    if (root.is_object() && root.contains("poison")) return PoisonedLock{"admissions"};
    if (!root.is_object() || !root.contains("pad")) return NotTheRecord{"missing field `pad`"};
    return json_answer(std::to_string(root["pad"].get<std::string>().size()));
  };
  // "/ask" answers how many bytes came and the authorization it was given, or 408 when the
  // body is not whole within 300 ms.
  router.ask = [](const Peer&, const boost::beast::http::fields& head,
                  Body& body) -> boost::asio::awaitable<Locked<Answer>> {
    // Set once before the loop, so it bounds the whole body; pieces that keep trickling in do not
    // extend it.
    const Instant deadline = std::chrono::steady_clock::now() + 300ms;
    std::size_t got = 0;
    for (;;) {
      const Body::Piece piece = co_await body.next(deadline);
      if (piece.kind == Body::Piece::Kind::too_slow) co_return Answer{408, {}, {}};
      if (piece.kind != Body::Piece::Kind::data) break;
      got += piece.bytes.size();
    }
    // 64 MiB, far more than socket buffers take, so writing it stalls when the client does not
    // read.
    if (head.count("x-large")) co_return json_answer(std::string(64 << 20, 'x'));
    // A missing field reads as empty, which is why a request without authorization is answered
    // with the count and a bare space, as in "100000 ".
    const auto auth = head[boost::beast::http::field::authorization];
    co_return json_answer(std::to_string(got) + " " + std::string(auth.data(), auth.size()));
  };
  return router;
}

Listening started(const Limits& limits = {}, Router router = sizing_router()) {
  auto listening = listen(0, limits, std::move(router));
  EXPECT_TRUE(listening.has_value());
  return std::move(*listening);
}

// A connection that got in: its request is answered.
bool served(Client& client) {
  // No route has this path, so the 404 shows the connection was accepted and read without any
  // handler taking part. The connection stays open afterwards and keeps its count.
  const auto reply = client.post("/x", "");
  return reply && reply->status == 404;
}

TEST(Listeners, PortZeroGivesARealPortOnBothFamilies) {
  const Listening listening = started();
  ASSERT_NE(listening.address.port(), 0);
  EXPECT_TRUE(listening.address.address().is_unspecified());
  ASSERT_TRUE(listening.v6);
  Client v4(listening.address.port());
  Client v6(listening.address.port(), "", "::1");
  EXPECT_TRUE(served(v4));
  EXPECT_TRUE(served(v6));

  // The first listener is still alive and holds the port, so this bind must fail. 98 is the number
  // Linux gives that error.
  const auto again = listen(listening.address.port(), {}, {});
  ASSERT_FALSE(again.has_value());
  EXPECT_EQ(support::os_error_sentence(again.error()), "Address already in use (os error 98)");
}

TEST(Listeners, ConnectionsPerAddressAreBounded) {
  const Listening listening = started();
  const auto port = listening.address.port();
  const Address source = boost::asio::ip::make_address("127.0.0.2");
  // A deque leaves its clients where they are as it grows, and pop_front closes the oldest one.
  std::deque<Client> open;
  for (int i = 0; i < 64; ++i) {
    // Each connection is served before the next is opened, so all 64 are counted by the time the
    // extra one arrives.
    open.emplace_back(port, "127.0.0.2");
    ASSERT_TRUE(served(open.back())) << i;
  }
  Client extra(port, "127.0.0.2");
  EXPECT_TRUE(extra.closed_silently());

  Client other(port, "127.0.0.3");
  EXPECT_TRUE(served(other));

  open.pop_front();
  // Without this wait the new connection could arrive while the old one is still counted, and be
  // refused as the 65th.
  ASSERT_TRUE(eventually([&] { return listening.doors->by_address->count(source) == 63; }));
  Client again(port, "127.0.0.2");
  EXPECT_TRUE(served(again));
}

TEST(Listeners, TheGateHoldsTheNextConnectionBackUntilOneCloses) {
  Limits limits;
  limits.connections = 4;
  const Listening listening = started(limits);
  const auto port = listening.address.port();
  std::deque<Client> open;
  for (int i = 0; i < 4; ++i) {
    open.emplace_back(port, "127.0.0.2");
    ASSERT_TRUE(served(open.back()));
  }
  // The loop has no permit left to accept with: the fifth waits in the backlog.
  EXPECT_EQ(listening.doors->open->free(), 0u);
  // The kernel completes the handshake for a connection in the backlog, so connecting and sending
  // succeed before the server accepts. The zero count below shows it has not been accepted.
  Client fifth(port, "127.0.0.3");
  ASSERT_TRUE(fifth.connected());
  ASSERT_TRUE(fifth.send("POST /x HTTP/1.1\r\nHost: h\r\nContent-Length: 0\r\n\r\n"));
  EXPECT_EQ(listening.doors->by_address->count(boost::asio::ip::make_address("127.0.0.3")), 0u);

  // Closing one connection returns its permit; the fifth is then accepted, and the request it had
  // already sent is answered.
  open.pop_front();
  const auto reply = fifth.answer();
  ASSERT_TRUE(reply);
  EXPECT_EQ(reply->status, 404u);
}

TEST(Listeners, IdleConnectionsCloseAfterTheHeadTime) {
  Limits limits;
  limits.head_time = 200ms;
  const Listening listening = started(limits);
  const auto port = listening.address.port();
  // One client sends nothing at all and the other goes idle after an answered request; the head
  // time must end both.
  Client silent(port, "127.0.0.2");
  Client kept(port, "127.0.0.3");
  ASSERT_TRUE(served(kept));
  EXPECT_TRUE(silent.closed_silently());
  EXPECT_TRUE(kept.closed_silently());
  // 256 is the number of permits under the default limits, so all of them are back.
  EXPECT_TRUE(eventually([&] {
    return listening.doors->by_address->keys() == 0 && listening.doors->open->free() == 256;
  }));
}

TEST(Listeners, RoutesAndTheirLayers) {
  Limits limits;
  limits.step_time = 300ms;
  const Listening listening = started(limits);
  const auto port = listening.address.port();
  const std::string fill = R"({"pad":")";
  // Builds an object of exactly `total` bytes: 8 for the opening text, 2 for the closing quote and
  // brace, the rest padding. At 65536 bytes the pad is 65526 long, and that is the number the
  // handler answers.
  const auto padded = [&](std::size_t total) {
    return fill + std::string(total - fill.size() - 2, 'a') + "\"}";
  };
  const std::string largest = padded(kStepCap);

  struct Case {
    std::string request;
    unsigned status;   // 0: closed without an answer
    std::string body;  // its beginning
  };
  const auto post = [](std::string_view path, std::string_view type, std::string_view body) {
    std::string r = "POST " + std::string(path) + " HTTP/1.1\r\nHost: h\r\n";
    if (!type.empty()) r += "Content-Type: " + std::string(type) + "\r\n";
    return r + "Content-Length: " + std::to_string(body.size()) + "\r\n\r\n" + std::string(body);
  };
  // Chunk size 10001 is hexadecimal for 65537, one over the step cap; a chunked body declares no
  // length, so the excess shows only as it is read. The two 408 cases promise 10 bytes and send 3:
  // on /pair the 300 ms step time ends the wait, on /ask the handler's own deadline does.
  const std::vector<Case> cases = {
      {"GET /pair HTTP/1.1\r\nHost: h\r\n\r\n", 405, ""},
      {"GET /ask HTTP/1.1\r\nHost: h\r\n\r\n", 405, ""},
      {post("/x", "application/json", "{}"), 404, ""},
      {post("/pair", "application/json", largest), 200,
       std::to_string(kStepCap - fill.size() - 2)},
      {post("/pair", "application/problem+json; charset=utf-8", R"({"pad":""})"), 200, "0"},
      {post("/pair", "application/json", padded(kStepCap + 1)), 413,
       "Failed to buffer the request body"},
      {"POST /pair HTTP/1.1\r\nHost: h\r\nContent-Type: application/json\r\n"
       "Transfer-Encoding: chunked\r\n\r\n10001\r\n" +
           padded(kStepCap + 1) + "\r\n0\r\n\r\n",
       413, "Failed to buffer the request body"},
      {post("/pair", "text/plain", "{}"), 415,
       "Expected request with `Content-Type: application/json`"},
      {post("/pair", "", "{}"), 415, "Expected request with `Content-Type: application/json`"},
      {post("/pair", "application/json", "{\"pad\""), 400,
       "Failed to parse the request body as JSON: "},
      {post("/pair", "application/json", "[]"), 422,
       "Failed to deserialize the JSON body into the target type: missing field `pad`"},
      {"POST /pair HTTP/1.1\r\nHost: h\r\nContent-Type: application/json\r\n"
       "Content-Length: 10\r\n\r\n{\"p",
       408, ""},
      {post("/pair", "application/json", R"({"poison":1})"), 0, ""},
      {"POST /ask HTTP/1.1\r\nHost: h\r\nAuthorization: Bearer t\r\n"
       "Transfer-Encoding: chunked\r\n\r\n3\r\nabc\r\n2\r\nde\r\n0\r\n\r\n",
       200, "5 Bearer t"},
      {post("/ask", "", std::string(100000, 'x')), 200, "100000 "},
      {"POST /ask HTTP/1.1\r\nHost: h\r\nContent-Length: 10\r\n\r\nabc", 408, ""},
  };
  for (const Case& c : cases) {
    // A new connection for each case, since some of them end theirs.
    Client client(port);
    ASSERT_TRUE(client.send(c.request));
    const auto reply = client.answer();
    if (c.status == 0) {
      EXPECT_FALSE(reply);
      continue;
    }
    ASSERT_TRUE(reply) << c.request.substr(0, 40);
    EXPECT_EQ(reply->status, c.status) << c.request.substr(0, 40);
    EXPECT_TRUE(reply->body.starts_with(c.body)) << reply->body;
    // An empty prefix matches any body, so cases that expect none need this exact check.
    if (c.body.empty()) {
      EXPECT_EQ(reply->body, "");
    }
    if (c.status == 408) {
      EXPECT_FALSE(reply->has("content-type"));
    }
  }
  // However each connection ended, its counts and permit came back.
  EXPECT_TRUE(eventually([&] {
    return listening.doors->by_address->keys() == 0 && listening.doors->open->free() == 256;
  }));
}

TEST(Listeners, APeerThatStopsReadingItsAnswerLosesItsPlace) {
  Limits limits;
  // Applies to writing as well: once the buffers are full and the client takes nothing more, the
  // stalled answer is dropped after 200 ms and its count returned.
  limits.quiet_time = 200ms;
  const Listening listening = started(limits);
  Client client(listening.address.port());
  ASSERT_TRUE(client.send("POST /ask HTTP/1.1\r\nHost: h\r\nX-Large: 1\r\nContent-Length: 0\r\n\r\n"));
  ASSERT_FALSE(client.closed_silently());  // its answer began, and is then never read
  EXPECT_TRUE(eventually([&] { return listening.doors->by_address->keys() == 0; }));
}

TEST(Listeners, ABodyAwaitingLeaveToComeGetsIt) {
  const Listening listening = started();
  Client client(listening.address.port());
  ASSERT_TRUE(client.send(
      "POST /pair HTTP/1.1\r\nHost: h\r\nContent-Type: application/json\r\n"
      "Expect: 100-continue\r\nContent-Length: 10\r\n\r\n"));
  // The client holds its 10 bytes back until it reads the interim 100; the final reply is the
  // second answer on the same connection. A server that silently waited for the body would leave
  // both sides waiting.
  const auto go_on = client.answer();
  ASSERT_TRUE(go_on);
  EXPECT_EQ(go_on->status, 100u);
  ASSERT_TRUE(client.send(R"({"pad":""})"));
  const auto reply = client.answer();
  ASSERT_TRUE(reply);
  EXPECT_EQ(reply->body, "0");
}

}  // namespace
}  // namespace parimonde::network::host
