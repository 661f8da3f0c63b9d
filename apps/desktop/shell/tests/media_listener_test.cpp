// The players' loopback road, against a real client on the loopback address.
#include "apps/desktop/shell/media_listener.hpp"

// Asio needs <utility> first with GCC 12.
#include <utility>

#include <gtest/gtest.h>

#include <algorithm>
#include <cstdint>
#include <filesystem>
#include <fstream>
#include <map>
#include <memory>
#include <string>
#include <vector>

#include <fcntl.h>
#include <poll.h>
#include <unistd.h>
#include <boost/asio.hpp>

#include "apps/desktop/shell/asset_url.hpp"
#include "support/testing/temp_folder.hpp"

namespace parimonde::desktop::shell {
namespace {

namespace asio = boost::asio;
namespace fs = std::filesystem;
using tcp = asio::ip::tcp;

// An answer taken apart for comparison; status stays 0 when no complete head arrived.
struct Answer {
  int status = 0;
  std::map<std::string, std::string> headers;  // names in lower case
  std::string body;
};

// Cuts the raw bytes at the first blank line; all that follows counts as body, so the input must
// hold a single answer.
Answer read_answer(const std::string& raw) {
  Answer out;
  const auto end = raw.find("\r\n\r\n");
  if (end == std::string::npos) return out;
  std::string head = raw.substr(0, end);
  out.body = raw.substr(end + 4);
  std::size_t at = head.find("\r\n");
  const std::string status_line = head.substr(0, at);
  // In "HTTP/1.1 200" the code starts at index 9 and ends at 12, hence the least length.
  if (status_line.size() >= 12) out.status = std::stoi(status_line.substr(9, 3));
  while (at != std::string::npos) {
    const std::size_t next = head.find("\r\n", at + 2);
    // `at` stands on the line break before this header, so the text starts 2 further on. The last
    // header has no break after it, as the head was cut there, and takes the rest.
    std::string line = head.substr(at + 2, next == std::string::npos ? next : next - at - 2);
    const auto colon = line.find(':');
    if (colon != std::string::npos) {
      std::string name = line.substr(0, colon);
      std::transform(name.begin(), name.end(), name.begin(), ::tolower);
      out.headers[name] = line.substr(line.find_first_not_of(' ', colon + 1));
    }
    at = next;
  }
  return out;
}

class Client {
 public:
  explicit Client(unsigned short port) : socket_(io_) {
    socket_.connect(tcp::endpoint(asio::ip::address_v4::loopback(), port));
  }
  void send(const std::string& bytes) { asio::write(socket_, asio::buffer(bytes)); }
  // Everything until the server closes, or the first `limit` bytes; a server that sends
  // nothing for half a minute ends it too, so a road held shut fails the test, not hangs it.
  std::string receive(std::size_t limit = std::string::npos) {
    std::string out;
    char buffer[64 * 1024];
    boost::system::error_code ec;
    while (out.size() < limit && readable()) {
      // Takes up to 64 KiB at a time, so the result can run past `limit` by part of a buffer.
      const std::size_t n = socket_.read_some(asio::buffer(buffer), ec);
      // The server's close arrives here as an error; what came before it is kept.
      if (ec) break;
      out.append(buffer, n);
    }
    return out;
  }
  // One answer of a kept connection: its head, then exactly Content-Length bytes.
  Answer receive_one() {
    std::string raw;
    char c;
    while (raw.find("\r\n\r\n") == std::string::npos) {
      if (!readable()) return {};
      // One byte at a time, so that nothing of the body or of a following answer is taken from the
      // socket along with the head.
      asio::read(socket_, asio::buffer(&c, 1));
      raw.push_back(c);
    }
    Answer answer = read_answer(raw);
    // Without a Content-Length the lookup gives an empty text and stoull throws, which fails the
    // test.
    std::string body(std::stoull(answer.headers["content-length"]), '\0');
    asio::read(socket_, asio::buffer(body));
    answer.body = body;
    return answer;
  }

 private:
  // A connection closed by the server also counts as readable, and the read after it then reports
  // the end. False means that 30 seconds passed in silence or poll failed.
  bool readable() {
    pollfd p{.fd = socket_.native_handle(), .events = POLLIN, .revents = 0};
    return ::poll(&p, 1, 30'000) == 1;
  }

  // Declared before the socket, which is built on it and must be destroyed first.
  asio::io_context io_;
  tcp::socket socket_;
};

// Runs a real listener over a temporary folder for each test. The listener is declared after the
// scope it was started with, so it is destroyed before it.
class MediaListenerTest : public ::testing::Test {
 protected:
  void SetUp() override {
    // Byte i is the letter i % 26, so a body shows its offset: bytes 0-1 are "ab", bytes 5-6 "fg".
    for (int i = 0; i < 1000; ++i) content_.push_back(static_cast<char>('a' + i % 26));
    std::ofstream(root_ / "clip.webm", std::ios::binary) << content_;
    fs::create_directories(root_ / ".private");
    std::ofstream(root_ / ".private" / "key.txt") << "not for the page";
    start({});
  }
  void start(MediaListener::Limits limits) {
    // A test may call this again for its own limits; the listener from SetUp is gone before the
    // next one starts.
    listener_.reset();
    auto started = MediaListener::start(scope_, limits);
    ASSERT_TRUE(started) << started.error();
    listener_ = std::move(*started);
    const std::string& origin = listener_->origin();
    // Searched from the end, since "http:" has a colon too.
    port_ = static_cast<unsigned short>(std::stoi(origin.substr(origin.rfind(':') + 1)));
  }
  std::string host() const { return "127.0.0.1:" + std::to_string(port_); }
  // The target of a path's address, without the origin.
  std::string target(const fs::path& p) const {
    return listener_->url(p.string()).substr(listener_->origin().size());
  }
  // Reads until the server closes, so the request should ask for that; on a kept connection this
  // would wait for the client's half minute to run out.
  Answer exchange(const std::string& request) {
    Client client(port_);
    client.send(request);
    return read_answer(client.receive());
  }
  // `more` is whole header lines, each with its own line break; the blank line that ends the head
  // is added after it.
  Answer get(const std::string& target, const std::string& more = "") {
    return exchange("GET " + target + " HTTP/1.1\r\nHost: " + host() + "\r\nConnection: close\r\n" +
                    more + "\r\n");
  }

  support::testing::TempFolder temp_;
  // Resolved, so that the paths built from it contain no link of the temporary folder's own. It
  // reads temp_, which must stay declared above it.
  const fs::path root_ = fs::weakly_canonical(temp_.path());
  AssetScope scope_{std::nullopt};
  std::string content_;
  std::unique_ptr<MediaListener> listener_;
  unsigned short port_ = 0;
};

TEST_F(MediaListenerTest, AddressIsTheLoopbackOneWithAFreshSecretAndTheEncodedPath) {
  const std::string& base = listener_->base();
  EXPECT_EQ(listener_->origin(), "http://" + host());
  ASSERT_TRUE(base.starts_with(listener_->origin() + "/asset/"));
  // The base is the origin, the 7 characters of "/asset/", the secret and a closing slash; the 7
  // and the 1 take off what surrounds the secret.
  const std::string secret =
      base.substr(listener_->origin().size() + 7, base.size() - 1 - listener_->origin().size() - 7);
  EXPECT_EQ(secret.size(), 32u);  // 128 bits
  EXPECT_EQ(secret.find_first_not_of("0123456789abcdef"), std::string::npos);
  EXPECT_EQ(listener_->url("/a b/c.wav"), base + encoded_path("/a b/c.wav"));

  // Runs beside the first listener. The origins are cut off before comparing because their ports
  // differ anyway, which would hide an equal secret.
  auto other = MediaListener::start(scope_);
  ASSERT_TRUE(other);
  EXPECT_NE((*other)->base().substr((*other)->origin().size()),
            base.substr(listener_->origin().size()));
}

TEST_F(MediaListenerTest, AnswersAFileAndItsRangesAsTheChannelDoes) {
  struct Case {
    const char* name;
    std::string range;
    int status;
    std::string content_range;  // empty: none expected
    std::string body;
  };
  // Three full ranges ask for 3000 bytes of a 1000-byte file, beyond the twofold limit on
  // overlaps, so they get 416 like a range past the end.
  const Case cases[] = {
      {"whole", "", 200, "", content_},
      {"one range", "Range: bytes=10-19\r\n", 206, "bytes 10-19/1000", content_.substr(10, 10)},
      {"open end", "Range: bytes=990-\r\n", 206, "bytes 990-999/1000", content_.substr(990)},
      {"suffix", "Range: bytes=-5\r\n", 206, "bytes 995-999/1000", content_.substr(995)},
      {"past the end", "Range: bytes=1000-\r\n", 416, "bytes */1000", ""},
      {"thrice the file", "Range: bytes=0-,0-,0-\r\n", 416, "bytes */1000", ""},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    Answer a = get(target(root_ / "clip.webm"), c.range);
    EXPECT_EQ(a.status, c.status);
    EXPECT_EQ(a.body, c.body);
    EXPECT_EQ(a.headers["content-length"], std::to_string(c.body.size()));
    EXPECT_EQ(a.headers.contains("content-range") ? a.headers["content-range"] : "",
              c.content_range);
    EXPECT_EQ(a.headers["access-control-allow-origin"], "parimonde://localhost");
    EXPECT_EQ(a.headers["cache-control"], "no-store");
    if (c.status != 416) {
      EXPECT_EQ(a.headers["content-type"], "video/webm");
      EXPECT_EQ(a.headers["accept-ranges"], "bytes");
    }
  }

  Answer multi = get(target(root_ / "clip.webm"), "Range: bytes=0-1,5-6\r\n");
  EXPECT_EQ(multi.status, 206);
  EXPECT_TRUE(multi.headers["content-type"].starts_with("multipart/byteranges; boundary="));
  // Each part's head ends with Content-Range and a blank line, then come exactly the bytes asked
  // for.
  EXPECT_NE(multi.body.find("Content-Range: bytes 0-1/1000\r\n\r\nab\r\n"), std::string::npos);
  EXPECT_NE(multi.body.find("Content-Range: bytes 5-6/1000\r\n\r\nfg\r\n"), std::string::npos);
  // The length counts the boundaries and part heads as well, not just the 4 bytes of content.
  EXPECT_EQ(multi.headers["content-length"], std::to_string(multi.body.size()));

  // HEAD announces the 1000 bytes that GET would send, but sends none of them.
  Answer head = exchange("HEAD " + target(root_ / "clip.webm") + " HTTP/1.1\r\nHost: " + host() +
                         "\r\nConnection: close\r\n\r\n");
  EXPECT_EQ(head.status, 200);
  EXPECT_EQ(head.headers["content-length"], "1000");
  EXPECT_EQ(head.body, "");
}

TEST_F(MediaListenerTest, ServesOnlyWhatTheScopeAllows) {
  // The link's own name is visible, so a 403 for it shows that the file it leads to is what gets
  // judged.
  fs::create_symlink(root_ / ".private" / "key.txt", root_ / "plain.txt");
  struct Case {
    const char* name;
    fs::path path;
    int status;
  };
  const Case cases[] = {
      {"inside a hidden folder", root_ / ".private" / "key.txt", 403},
      {"a visible link into a hidden folder", root_ / "plain.txt", 403},
      {"under /proc", "/proc/self/environ", 403},
      {"missing", root_ / "none.webm", 404},
      {"a folder", root_, 404},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    Answer a = get(target(c.path));
    EXPECT_EQ(a.status, c.status);
    EXPECT_EQ(a.body, "");
  }
  // The last 33 characters of the base are the 32 of the secret and its slash, so only the
  // relative path "etc/hosts" is wrong here.
  EXPECT_EQ(get("/asset/" + listener_->base().substr(listener_->base().size() - 33) + "etc%2Fhosts")
                .status,
            404);  // not an absolute path
}

TEST_F(MediaListenerTest, RefusesAnyoneWithoutTheSecretTheHostOrAReadingMethod) {
  const std::string good = target(root_ / "clip.webm");
  std::string wrong_secret = good;
  const std::size_t at = std::string("/asset/").size();
  // Swaps the first digit for another valid one: length and alphabet stay right, and only the
  // value is wrong.
  wrong_secret[at] = wrong_secret[at] == '0' ? '1' : '0';
  const std::string secret = good.substr(at, 32);
  const std::string encoded = encoded_path((root_ / "clip.webm").string());
  struct Case {
    const char* name;
    std::string request;
    int status;
  };
  // Ends with the blank line too, so it must come last in a head.
  const std::string close = "Connection: close\r\n\r\n";
  // The first four cases lack the true secret and get 404, as a missing file would. The others
  // carry it, so their refusal comes from the Host, the method, the body or the size of the head.
  // The case without a Host uses HTTP/1.0, where that header is not required.
  const Case cases[] = {
      {"a wrong secret", "GET " + wrong_secret + " HTTP/1.1\r\nHost: " + host() + "\r\n" + close,
       404},
      {"no secret", "GET /asset/" + encoded + " HTTP/1.1\r\nHost: " + host() + "\r\n" + close, 404},
      {"a shorter secret",
       "GET /asset/" + secret.substr(1) + "/" + encoded + " HTTP/1.1\r\nHost: " + host() + "\r\n" +
           close,
       404},
      {"another road", "GET /" + encoded + " HTTP/1.1\r\nHost: " + host() + "\r\n" + close, 404},
      {"a rebound name",
       "GET " + good + " HTTP/1.1\r\nHost: evil.example:" + std::to_string(port_) + "\r\n" + close,
       403},
      {"localhost",
       "GET " + good + " HTTP/1.1\r\nHost: localhost:" + std::to_string(port_) + "\r\n" + close,
       403},
      {"another port", "GET " + good + " HTTP/1.1\r\nHost: 127.0.0.1:1\r\n" + close, 403},
      {"no host", "GET " + good + " HTTP/1.0\r\n\r\n", 403},
      {"POST",
       "POST " + good + " HTTP/1.1\r\nHost: " + host() + "\r\nContent-Length: 0\r\n" + close, 405},
      {"POST with a body",
       "POST " + good + " HTTP/1.1\r\nHost: " + host() + "\r\nContent-Length: 4\r\n" + close +
           "abcd",
       400},
      {"PUT", "PUT " + good + " HTTP/1.1\r\nHost: " + host() + "\r\nContent-Length: 0\r\n" + close,
       405},
      {"OPTIONS", "OPTIONS " + good + " HTTP/1.1\r\nHost: " + host() + "\r\n" + close, 405},
      {"a head too large",
       "GET " + good + " HTTP/1.1\r\nHost: " + host() + "\r\nX-Fill: " + std::string(20000, 'x') +
           "\r\n" + close,
       400},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    Answer a = exchange(c.request);
    EXPECT_EQ(a.status, c.status);
    EXPECT_EQ(a.body, "");
    EXPECT_EQ(a.body.find(content_.substr(0, 20)), std::string::npos);
  }
  EXPECT_EQ(exchange("POST " + good + " HTTP/1.1\r\nHost: " + host() + "\r\nContent-Length: 0\r\n" +
                     close)
                .headers["allow"],
            "GET, HEAD");
  EXPECT_EQ(get(good).status, 200);  // the refusals left the road open
}

// A file far larger than memory could hold whole: a whole read would never answer.
TEST_F(MediaListenerTest, SendsALargeFileInChunksAsTheClientReads) {
  const fs::path big = root_ / "long.webm";
  const std::uint64_t size = std::uint64_t{64} << 30;  // sparse: takes no room on disk
  {
    int fd = ::open(big.c_str(), O_CREAT | O_WRONLY, 0600);
    ASSERT_GE(fd, 0);
    // Writes only the last 4 bytes; everything before them is a hole that reads as zeros.
    ASSERT_EQ(::ftruncate(fd, static_cast<off_t>(size)), 0);
    ASSERT_EQ(::pwrite(fd, "tail", 4, static_cast<off_t>(size - 4)), 4);
    ::close(fd);
  }
  Client client(port_);
  client.send("GET " + target(big) + " HTTP/1.1\r\nHost: " + host() +
              "\r\nConnection: close\r\n\r\n");
  const std::size_t want = 8u << 20;
  // The 8 MiB wanted include the head, so the body is a little shorter; the check below asks for
  // half.
  Answer a = read_answer(client.receive(want));
  EXPECT_EQ(a.status, 200);
  EXPECT_EQ(a.headers["content-length"], std::to_string(size));
  ASSERT_GE(a.body.size(), want / 2);
  EXPECT_EQ(a.body.find_first_not_of('\0'), std::string::npos);

  // The first client is still connected with most of its answer unread, and this second request is
  // served all the same.
  Answer end = get(target(big), "Range: bytes=-4\r\n");
  EXPECT_EQ(end.status, 206);
  EXPECT_EQ(end.body, "tail");
}

TEST_F(MediaListenerTest, KeepsAConnectionForSeveralRequests) {
  Client client(port_);
  const std::string request =
      "GET " + target(root_ / "clip.webm") + " HTTP/1.1\r\nHost: " + host() + "\r\n";
  // Both requests go out in one write, so the second may already be read along with the first; it
  // must be kept and answered next.
  client.send(request + "Range: bytes=0-2\r\n\r\n" + request + "Range: bytes=3-5\r\n\r\n");
  // receive_one rather than receive, as the server keeps this connection open.
  EXPECT_EQ(client.receive_one().body, "abc");
  EXPECT_EQ(client.receive_one().body, "def");
}

// With one place, a client that never sends its request gives it up to the next client,
// and is closed without an answer.
TEST_F(MediaListenerTest, AStuckClientFreesItsPlace) {
  // The stuck client connects first and takes the single place; the fetch below must wait for it
  // or displace it.
  start({.connections = 1, .head = std::chrono::seconds(1)});
  Client stuck(port_);
  EXPECT_EQ(get(target(root_ / "clip.webm")).status, 200);
  EXPECT_EQ(stuck.receive(), "");  // closed without an answer
}

// Every place taken by clients without the secret, some silent, some asking with a wrong one
// on kept connections, and none of them ever timing out: a fetch with the secret is still
// answered, and a connection that has shown it keeps its place while newcomers crowd in.
TEST_F(MediaListenerTest, ClientsWithoutTheSecretCannotHoldThePlaces) {
  // With timeouts of an hour, no place comes free by waiting during the test.
  start({.connections = 8, .head = std::chrono::hours(1), .idle = std::chrono::hours(1)});
  const std::string good = target(root_ / "clip.webm");
  std::string wrong = good;
  const std::size_t at = std::string("/asset/").size();
  wrong[at] = wrong[at] == '0' ? '1' : '0';
  const std::string head = " HTTP/1.1\r\nHost: " + host() + "\r\n";

  // Has shown the secret before the crowd arrives, and stays connected throughout.
  Client proven(port_);
  proven.send("GET " + good + head + "Range: bytes=0-2\r\n\r\n");
  EXPECT_EQ(proven.receive_one().body, "abc");
  std::vector<std::unique_ptr<Client>> crowd;
  // Eight more on top of the proven client make 9 connections for 8 places. The vector keeps them
  // open from this side.
  for (int i = 0; i < 8; ++i) {
    crowd.push_back(std::make_unique<Client>(port_));
    if (i % 2 == 1) continue;  // silent
    crowd.back()->send("GET " + wrong + head + "\r\n");
    // Reading the 404 makes sure the wrong secret was judged before the next client connects.
    EXPECT_EQ(crowd.back()->receive_one().status, 404);
  }
  EXPECT_EQ(get(good).status, 200);
  // Sent on the first connection, so it fails if that one was closed to make room.
  proven.send("GET " + good + head + "Range: bytes=3-5\r\n\r\n");
  EXPECT_EQ(proven.receive_one().body, "def");
}

TEST_F(MediaListenerTest, StopsWhileAClientStillHoldsAConnection) {
  // One client has sent nothing and the other has asked on a kept connection; destroying the
  // listener must not wait for either to leave.
  Client idle(port_);
  Client slow(port_);
  slow.send("GET " + target(root_ / "clip.webm") + " HTTP/1.1\r\nHost: " + host() + "\r\n\r\n");
  listener_.reset();
  EXPECT_EQ(idle.receive(), "");
  boost::system::error_code ec;
  asio::io_context io;
  tcp::socket late(io);
  // The old port must refuse newcomers; the error code keeps the expected failure from throwing.
  late.connect(tcp::endpoint(asio::ip::address_v4::loopback(), port_), ec);
  EXPECT_TRUE(ec);
}

}  // namespace
}  // namespace parimonde::desktop::shell
