// The real agent against a TLS server on the loopback interface with a certificate made
// here and trusted by this agent alone: redirects, error statuses, the body cap, the query
// and the user agent, as they cross the wire.
#include "apps/desktop/updating/internet.hpp"

#include <gtest/gtest.h>

#include <atomic>
#include <map>
#include <memory>
#include <string>
#include <thread>

#include <netinet/in.h>
#include <openssl/err.h>
#include <openssl/pem.h>
#include <openssl/ssl.h>
#include <openssl/x509v3.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

#include "apps/desktop/core/tests/temp_folder.hpp"
#include "support/testing/counting_port.hpp"

namespace parimonde::desktop::updating {
namespace {

// A self-signed certificate for 127.0.0.1, with its key.
struct Identity {
  EVP_PKEY* key = nullptr;
  X509* cert = nullptr;
  Identity() {
    key = EVP_EC_gen("P-256");
    cert = X509_new();
    // The field counts from zero, so 2 means X.509 version 3, the one that allows extensions.
    X509_set_version(cert, 2);
    ASN1_INTEGER_set(X509_get_serialNumber(cert), 1);
    // The start lies a minute back so that the certificate is already valid at the first
    // handshake; it ends an hour from now.
    X509_gmtime_adj(X509_getm_notBefore(cert), -60);
    X509_gmtime_adj(X509_getm_notAfter(cert), 3600);
    X509_set_pubkey(cert, key);
    X509_NAME* name = X509_get_subject_name(cert);
    X509_NAME_add_entry_by_txt(name, "CN", MBSTRING_ASC,
                               reinterpret_cast<const unsigned char*>("127.0.0.1"), -1, -1, 0);
    // Issuer and subject are the same, as a self-signed certificate requires.
    X509_set_issuer_name(cert, name);
    X509V3_CTX ctx;
    X509V3_set_ctx_nodb(&ctx);
    // The certificate stands as both issuer and subject for the extensions built below.
    X509V3_set_ctx(&ctx, cert, cert, nullptr, nullptr, 0);
    // The client compares the address it called with the alternative name, and CA:TRUE lets the
    // same certificate serve as the authority in the trust file.
    for (auto [nid, value] : {std::pair{NID_subject_alt_name, "IP:127.0.0.1"},
                              std::pair{NID_basic_constraints, "critical,CA:TRUE"}}) {
      X509_EXTENSION* ext = X509V3_EXT_conf_nid(nullptr, &ctx, nid, value);
      X509_add_ext(cert, ext, -1);
      // X509_add_ext stores a copy, so this one is still ours to free.
      X509_EXTENSION_free(ext);
    }
    // Signing comes last because the signature covers the fields and extensions set above.
    X509_sign(cert, key, EVP_sha256());
  }
  ~Identity() {
    X509_free(cert);
    EVP_PKEY_free(key);
  }
  Identity(const Identity&) = delete;
  Identity& operator=(const Identity&) = delete;
  // Writes the certificate without its key, in the form an agent's trust file needs.
  void write_pem(const std::filesystem::path& file) const {
    FILE* f = std::fopen(file.c_str(), "w");
    PEM_write_X509(f, cert);
    std::fclose(f);
  }
};

// What the server answers for one path.
struct Route {
  int status;
  std::string location;  // a redirect's target, when not empty
  std::string body;
};

// Serves one answer a connection over TLS on a loopback port, until destroyed.
class Server {
 public:
  // The thread starts last, in the body: serve at once uses ctx_ and fd_, and also mutex_ and
  // heads_, which are declared after thread_ and would not exist yet in the initializer list.
  Server(const Identity& identity, std::map<std::string, Route> routes)
      : routes_(std::move(routes)) {
    ctx_ = SSL_CTX_new(TLS_server_method());
    SSL_CTX_use_certificate(ctx_, identity.cert);
    SSL_CTX_use_PrivateKey(ctx_, identity.key);
    fd_ = support::testing::listen_on_loopback(0, port_);
    thread_ = std::thread([this] { serve(); });
  }
  // The thread must be joined before the socket and the context go, because serve uses both. It
  // notices stop_ within about 50 ms once it is idle.
  ~Server() {
    stop_ = true;
    thread_.join();
    ::close(fd_);
    SSL_CTX_free(ctx_);
  }
  Server(const Server&) = delete;
  Server& operator=(const Server&) = delete;

  std::string url(const std::string& path) const {
    return "https://127.0.0.1:" + std::to_string(port_) + path;
  }
  int port() const { return port_; }
  // The request heads received, in order.
  std::vector<std::string> heads() {
    // The server's thread appends to heads_ while the test reads it.
    std::lock_guard lock(mutex_);
    return heads_;
  }

 private:
  void serve() {
    while (!stop_) {
      pollfd p{fd_, POLLIN, 0};
      // A bare accept could block for good and never see stop_; the short wait returns to the loop
      // condition.
      if (::poll(&p, 1, 50) <= 0) continue;
      const int c = ::accept(fd_, nullptr, nullptr);
      if (c < 0) continue;
      SSL* ssl = SSL_new(ctx_);
      SSL_set_fd(ssl, c);
      // A client that rejects the certificate fails the handshake here, leaves no head behind, and
      // the loop goes on to the next connection.
      if (SSL_accept(ssl) == 1) answer(ssl);
      SSL_shutdown(ssl);
      SSL_free(ssl);
      ::close(c);
    }
  }
  void answer(SSL* ssl) {
    std::string head;
    char buf[4096];
    // A head may arrive in several reads; the empty line ends it. The requests are GETs, so no
    // body follows.
    while (head.find("\r\n\r\n") == std::string::npos) {
      const int n = SSL_read(ssl, buf, sizeof buf);
      if (n <= 0) return;
      head.append(buf, static_cast<std::size_t>(n));
    }
    {
      // Recorded before the answer is written, so a test that has its reply also finds the head.
      std::lock_guard lock(mutex_);
      heads_.push_back(head);
    }
    // For "GET /echo?os=linux HTTP/1.1", a is 4, the target is "/echo?os=linux" and the path
    // "/echo".
    const std::size_t a = head.find(' ') + 1;
    const std::string target = head.substr(a, head.find(' ', a) - a);
    const std::string path = target.substr(0, target.find('?'));
    auto found = routes_.find(path);
    Route route = found == routes_.end() ? Route{404, "", "Not Found"} : found->second;
    // Sends the target back as the body, so a test can see the query exactly as it was encoded.
    if (path == "/echo") route.body = target;
    // The server drops the connection after one answer, and this header tells the client not to
    // reuse it.
    std::string out = "HTTP/1.1 " + std::to_string(route.status) + " X\r\nConnection: close\r\n";
    if (!route.location.empty()) {
      // A path becomes an address on this server; a full address stays as given, which the
      // downgrade to http needs.
      const std::string where =
          route.location.starts_with("/") ? url(route.location) : route.location;
      out += "Location: " + where + "\r\n";
    }
    out += "Content-Length: " + std::to_string(route.body.size()) + "\r\n\r\n" + route.body;
    // Sends at most 65536 bytes a call. A failed write, as when the client stops at the body cap,
    // ends this answer alone.
    for (std::size_t sent = 0; sent < out.size();) {
      const int n = SSL_write(ssl, out.data() + sent,
                              static_cast<int>(std::min<std::size_t>(out.size() - sent, 1 << 16)));
      if (n <= 0) return;
      sent += static_cast<std::size_t>(n);
    }
  }

  std::map<std::string, Route> routes_;
  SSL_CTX* ctx_ = nullptr;
  int fd_ = -1;
  int port_ = 0;
  // Set by the destructor's thread and read by serve, hence atomic.
  std::atomic<bool> stop_ = false;
  std::thread thread_;
  std::mutex mutex_;
  std::vector<std::string> heads_;
};

class OverTheWire : public ::testing::Test {
 protected:
  // Members are built before this body runs, so the folder and the certificate both exist. Tests
  // pass trust.pem to the agent.
  OverTheWire() { identity.write_pem(tmp / "trust.pem"); }
  desktop::testing::TempFolder tmp;
  Identity identity;
};

TEST_F(OverTheWire, RedirectsStatusesAndTheBodyCap) {
  // 11 MiB, enough to go over the body cap, as the empty body expected for /big shows.
  const std::string big(11 * 1024 * 1024, 'x');
  Server server(identity, {
                              {"/ok", {200, "", "hello"}},
                              {"/unavailable", {503, "", "Service Unavailable\r\nmore"}},
                              {"/big", {200, "", big}},
                              {"/big-error", {500, "", big}},
                              {"/one", {302, "/two", ""}},
                              {"/two", {302, "/ok", ""}},
                              {"/a", {302, "/b", ""}},
                              {"/b", {301, "/c", ""}},
                              {"/c", {307, "/ok", ""}},
                          });
  support::testing::CountingPort plain_target;
  auto wire = Internet::make((tmp / "trust.pem").string());
  const auto get = [&](const std::string& url) { return wire->get(url, {}, {}); };

  EXPECT_EQ(get(server.url("/ok")), (Reply{200, "hello"}));
  EXPECT_EQ(get(server.url("/unavailable")), (Reply{503, "Service Unavailable\r\nmore"}));
  EXPECT_EQ(get(server.url("/big")), (Reply{200, ""}));
  // The same oversized body under status 500 is a failure, whereas under 200 it was a reply with
  // an empty body.
  const auto big_error = get(server.url("/big-error"));
  ASSERT_FALSE(big_error);
  EXPECT_EQ(big_error.error().kind, Unreachable::Kind::NoAnswer);
  // Two redirects are followed; a third answer that redirects fails the request.
  EXPECT_EQ(get(server.url("/one")), (Reply{200, "hello"}));
  // /a leads to /b, /b to /c, and /c would be the third redirect to /ok, one more than the agent
  // follows.
  const auto third = get(server.url("/a"));
  ASSERT_FALSE(third);
  EXPECT_EQ(third.error().kind, Unreachable::Kind::NoAnswer);
  EXPECT_FALSE(third.error().detail.empty());

  // A redirect from https to http is not followed: nothing reaches the plain address.
  Server downgrade(
      identity,
      {{"/down", {302, "http://127.0.0.1:" + std::to_string(plain_target.port()) + "/ok", ""}}});
  const auto down = get(downgrade.url("/down"));
  ASSERT_FALSE(down);
  EXPECT_EQ(down.error().kind, Unreachable::Kind::NoAnswer);
  EXPECT_EQ(plain_target.accepted(), 0);

  // An agent that does not trust the server's certificate gets no answer.
  Identity other;
  // The same name and address but another key, so the server's signature does not verify against
  // this file.
  other.write_pem(tmp / "other.pem");
  const auto untrusted =
      Internet::make((tmp / "other.pem").string())->get(server.url("/ok"), {}, {});
  ASSERT_FALSE(untrusted);
  EXPECT_EQ(untrusted.error().kind, Unreachable::Kind::NoAnswer);
}

TEST_F(OverTheWire, TheQueryHeadersAndUserAgentAsSent) {
  Server server(identity, {{"/echo", {200, "", ""}}});
  auto wire = Internet::make((tmp / "trust.pem").string());
  const auto got =
      wire->get(server.url("/echo"), {{"os", "linux"}, {"q", "a b&c"}}, {{"X-Asked", "yes"}});
  ASSERT_TRUE(got) << got.error().detail;
  // The space is sent as + and the & inside the value as %26, so it does not start a new pair.
  EXPECT_EQ(got->body, "/echo?os=linux&q=a+b%26c");
  const auto heads = server.heads();
  // One request made one connection, so the head below is certainly this one.
  ASSERT_EQ(heads.size(), 1u);
  // The line breaks at both ends make this match a whole header line, not part of one.
  EXPECT_NE(heads[0].find("\r\nUser-Agent: Parimonde\r\n"), std::string::npos) << heads[0];
  EXPECT_NE(heads[0].find("\r\nX-Asked: yes\r\n"), std::string::npos) << heads[0];
}

}  // namespace
}  // namespace parimonde::desktop::updating
