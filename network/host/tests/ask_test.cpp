/*
 * Drives the host's /ask route over loopback with asks sealed the way a judge or a peer seals
 * them. The fixture starts a host, knocks with its codeword, offers judge j-1 for dec-1 and
 * confirms, which leaves a paired channel and a bearer token. Tests seal asks on that channel,
 * post them under the token, and open each reply with the counter of its ask. They also look at
 * what the recording hosting was handed, so a refusal that still reached the hosting would show.
 */
#include "network/host/ask.hpp"

#include <cstring>
#include <mutex>
#include <stdexcept>
#include <thread>

#include <gtest/gtest.h>

#include "network/host/pair.hpp"
#include "network/pairing/base64.hpp"
#include "network/pairing/crypto.hpp"
#include "network/host/tests/judges.hpp"
#include "network/pairing/peer_keys.hpp"

namespace parimonde::network::host {
namespace {

using namespace std::chrono_literals;
using comparators::serve::Ask;
using comparators::serve::Reply;
using testing::Client;
using testing::Step;
using testing::Stepped;

// The bytes of a string read a piece at a time; past `breaks_at`, reading fails.
struct Held final : Content {
  Held(std::string bytes, std::size_t breaks_at) : bytes(std::move(bytes)), breaks_at(breaks_at) {}
  std::uint64_t size() const override { return bytes.size(); }
  void read(std::span<std::uint8_t> out) override {
    // Checked before the copy, so a read that would cross the limit delivers nothing. size() still
    // reports the full length, so the failure comes partway through the answer. With the default
    // npos the check cannot fail.
    if (at + out.size() > breaks_at) throw std::runtime_error("the file is gone");
    std::memcpy(out.data(), bytes.data() + at, out.size());
    at += out.size();
  }
  std::string bytes;
  std::size_t breaks_at;
  std::size_t at = 0;
};

// Records every ask it is given and who asked; a blob ask gets `file` when it is set, or
// `content` (sent as `hash`) read only while the answer is written.
struct Recording final : Hosting {
  // Guards `asked`, which answer() appends to and the fixture's answered() counts. The other
  // members are plain settings that tests fill in before they send the ask that needs them.
  std::mutex mutex;
  std::vector<std::pair<Ask, std::optional<Asker>>> asked;
  std::string file;
  std::string content, hash = "h";
  std::size_t breaks_at = std::string::npos;
  std::vector<std::pair<std::string, pairing::PeerSecret>> secrets;
  std::vector<Offer> offered() override { return {{"dec-1", "Logos", 3}}; }
  std::optional<Question> question(std::string_view d) override {
    if (d != "dec-1") return std::nullopt;
    return Question{"Which is better?", 1};
  }
  Reply answer(Ask ask, std::optional<Asker> asker) override {
    std::lock_guard lock(mutex);
    // Read before the move below, which may leave `ask.kind` without its value.
    const bool blob = std::holds_alternative<Ask::Blob>(ask.kind);
    asked.emplace_back(std::move(ask), std::move(asker));
    if (blob && !file.empty()) return Reply{Reply::Blob{"h", file}};
    return Reply{Reply::Recorded{false}};
  }
  // A streamed blob returns without touching `asked`, so answered() does not count it. Other
  // kinds, or an empty `content`, go through answer() and come back with a null content.
  Answered answer_streamed(Ask ask, std::optional<Asker> asker) override {
    if (content.empty() || !std::holds_alternative<Ask::Blob>(ask.kind))
      return {answer(std::move(ask), std::move(asker)), nullptr};
    // The base64 in the reply is left empty because the bytes come from the Held beside it.
    return {Reply{Reply::Blob{hash, {}}}, std::make_unique<Held>(content, breaks_at)};
  }
  std::vector<std::pair<std::string, pairing::PeerSecret>> joined_secrets() override {
    return secrets;
  }
};

// For tests that wait for a deadline to pass: one second of silence or three seconds of transfer
// is enough to end a request.
Limits short_limits() {
  Limits l;
  l.step_time = 1s;
  l.quiet_time = 1s;
  l.transfer_time = 3s;
  return l;
}

// Deadlines long enough that nothing a test holds open times out while the machine is busy.
Limits patient_limits() {
  Limits l;
  l.step_time = 60s;
  l.quiet_time = 60s;
  l.transfer_time = 120s;
  return l;
}

// Members are built in declaration order and each needs the ones before it: the host takes
// `hosting`, the port comes from the host, the knock needs both, and the token needs the knock.
// Reordering them would read members not yet built.
struct AskingWith : ::testing::Test {
  explicit AskingWith(const Limits& limits) : host(*Host::start_limited(hosting, 0, limits)) {}
  std::shared_ptr<Recording> hosting = std::make_shared<Recording>();
  Host host;
  std::uint16_t port = host.address.port();
  testing::Knock k = testing::knock(port, "127.0.0.2", host.served->codeword()->code);
  // The offer has to arrive before the confirmation, which admits the judge waiting on that same
  // exchange. The offer's own reply is not looked at; a failed one shows when confirm() finds no
  // token.
  std::string token = [this] {
    testing::offer(port, "127.0.0.2", k, testing::request(k, "dec-1", testing::judge("j-1")));
    return testing::confirm(*host.served, k.exchange);
  }();

  // The counter is returned beside the sealed text because read_answer needs it to tie a reply to
  // this ask.
  pairing::Numbered sealed(const Ask& a) { return *pairing::seal_ask(k.knocked->channel, a); }
  // The reply to a sealed ask, checked to answer that very ask.
  Reply asked(const Ask& a, const std::string& from = "127.0.0.2") {
    const auto n = sealed(a);
    const auto http = testing::ask(port, from, token, n.sealed.text());
    // EXPECT rather than ASSERT, since ASSERT can return only from a void function. Failures
    // therefore fall through to made-up refusals, whose text then differs from what the caller
    // compares with.
    EXPECT_TRUE(http && http->status == 200);
    if (!http) return Reply{Reply::Refused{"no answer"}};
    auto read = pairing::read_answer(k.knocked->channel, http->body, n.counter, a.kind_name());
    EXPECT_TRUE(read && read->index() == 0) << http->body;
    return read && read->index() == 0 ? std::get<0>(*read) : Reply{Reply::Refused{"unread"}};
  }
  std::size_t answered() {
    std::lock_guard lock(hosting->mutex);
    return hosting->asked.size();
  }
};

struct Asking : AskingWith {
  Asking() : AskingWith(short_limits()) {}
};

struct AskingPatiently : AskingWith {
  AskingPatiently() : AskingWith(patient_limits()) {}
};

// Folds a reply to one string: the reason when refused, otherwise the name of its kind. A test can
// so compare with "recorded" or with a refusal constant in the same way.
std::string because(const Reply& r) {
  const auto* refused = std::get_if<Reply::Refused>(&r.kind);
  return refused ? refused->because : std::string(r.kind_name());
}
// For replies sent unsealed, as refusals before the channel is used are. Gives status and reason,
// such as "200 " followed by the reason, or the raw body when it does not parse as a reply.
std::string plain(const std::optional<testing::Reply>& http) {
  if (!http) return "no answer";
  auto r = Reply::deserialize(http->body);
  return r ? std::to_string(http->status) + " " + because(*r) : http->body;
}

const Ask kStanding{Ask::Standing{"dec-1"}};

TEST_F(Asking, TheTokenIsTakenOnlyFromBearerAndASpace) {
  // One sealed body serves all three requests. Its counter is not used up on the way, because each
  // request is turned away for its header.
  const std::string body = sealed(kStanding).sealed.text();
  for (const std::string header :
       {"Authorization: bearer " + token, "Authorization: Bearer" + token, std::string()}) {
    Client c(port);
    std::string request = "POST /ask HTTP/1.1\r\nHost: h\r\n";
    if (!header.empty()) request += header + "\r\n";
    request += "Content-Length: " + std::to_string(body.size()) + "\r\n\r\n" + body;
    ASSERT_TRUE(c.send(request));
    EXPECT_EQ(plain(c.answer()), std::string("200 ") + std::string(kPairFirst)) << header;
  }
  EXPECT_EQ(answered(), 0u);
}

// The fixture's admission is for judge j-1 on dec-1. Each ask here is properly sealed, so what
// differs between them is the decision, judge or kind they name.
TEST_F(Asking, SealedAsksReachTheHostingOnlyInsideTheirAdmission) {
  EXPECT_EQ(because(asked(kStanding)), "recorded");
  EXPECT_EQ(because(asked(Ask{Ask::Blob{"lease-x", "any hash"}})),
            "recorded");  // no decision to check
  EXPECT_EQ(because(asked(Ask{Ask::Standing{"dec-2"}})), kAnotherDecision);
  EXPECT_EQ(because(asked(Ask{Ask::Join{"dec-1", testing::judge("j-1"), "CODE", std::nullopt}})),
            kJoinThroughPairing);
  EXPECT_EQ(because(asked(Ask{Ask::Peer{"dec-1", "h"}})), kNothingToServe);
  EXPECT_EQ(because(asked(Ask{Ask::Next{"dec-1", "j-2", {}}})), kAnotherJudgesName);
  // Of the six asks above, the standing and the blob reached the hosting; the four refused ones
  // were stopped before it.
  ASSERT_EQ(answered(), 2u);
  // The asker is taken from the admission: neither the standing ask nor the blob ask carries a
  // judge's name.
  EXPECT_EQ(hosting->asked[0].second->judge, "j-1");
  EXPECT_EQ(hosting->asked[1].second->decision, "dec-1");

  // A repeated counter, a plain ask, and a body that is not JSON.
  const auto n = sealed(kStanding);
  // The first use of this counter is accepted and is the third ask to reach the hosting. The
  // identical text sent again is refused, so the count below ends at 3 and not 4.
  EXPECT_EQ(testing::ask(port, "127.0.0.2", token, n.sealed.text())->status, 200u);
  EXPECT_EQ(plain(testing::ask(port, "127.0.0.2", token, n.sealed.text())),
            std::string("200 ") + std::string(kNotThisConnection));
  std::string plain_ask;
  ASSERT_TRUE(kStanding.serialize(plain_ask));
  EXPECT_EQ(plain(testing::ask(port, "127.0.0.2", token, plain_ask)),
            std::string("200 ") + std::string(kOnlyPaired));
  // Text that cannot be parsed gets a 422, while an ask that is understood but not allowed gets a
  // 200 with a refusal inside.
  EXPECT_EQ(plain(testing::ask(port, "127.0.0.2", token, "not json")),
            std::string("422 ") + std::string(kNotAnAsk));
  EXPECT_EQ(answered(), 3u);
}

TEST_F(Asking, BodiesAreReadWithinTheirBudget) {
  // Declared over the small cap under an unknown token: refused before a byte is read.
  {
    Client c(port);
    // 65537 is 64 KiB plus one. No body byte is sent, so the answer can rest on the declared
    // length alone.
    ASSERT_TRUE(
        c.send("POST /ask HTTP/1.1\r\nHost: h\r\nAuthorization: Bearer nobody\r\n"
               "Content-Length: 65537\r\n\r\n"));
    EXPECT_EQ(plain(c.answer()), std::string("413 ") + std::string(kTooLarge));
  }
  // A pause longer than the quiet time.
  {
    Client c(port);
    // Nine of the promised 100 bytes are sent and then nothing, so the wait ends on the one-second
    // quiet time.
    ASSERT_TRUE(c.send("POST /ask HTTP/1.1\r\nHost: h\r\nAuthorization: Bearer " + token +
                       "\r\nContent-Length: 100\r\n\r\n{\"nonce\":"));
    EXPECT_EQ(plain(c.answer()), std::string("408 ") + std::string(kTooLongToArrive));
  }
  // 1000 bytes a second falls behind the pace after the quiet time; 20,000 keeps it.
  for (const auto& [rate, status] : {std::pair{1000, 408u}, std::pair{20000, 200u}}) {
    std::string body = sealed(kStanding).sealed.text();
    // Spaces after a JSON value are still valid JSON, so the padded body remains a good ask and
    // the fast sender gets its 200.
    body.append(40000 - body.size(), ' ');
    Client c(port);
    ASSERT_TRUE(c.send("POST /ask HTTP/1.1\r\nHost: h\r\nAuthorization: Bearer " + token +
                       "\r\nContent-Length: 40000\r\n\r\n"));
    // Twenty pieces a second: at 1000 that is 50 bytes every 50 ms, about 40 seconds for the body;
    // at 20,000 it is 1000 bytes, about 2 seconds, inside the 3 second transfer time. No gap comes
    // near the quiet time, so silence is not what ends the slow one.
    std::thread sender([&c, &body, rate = rate] {
      const std::size_t piece = static_cast<std::size_t>(rate) / 20;
      for (std::size_t at = 0; at < body.size(); at += piece) {
        // A failed send means the host has closed the connection; stopping here spares the slow
        // case its remaining sleeps.
        if (!c.send(std::string_view(body).substr(at, piece))) return;
        std::this_thread::sleep_for(50ms);
      }
    });
    const auto answer = c.answer();
    // Joined before the ASSERT, which returns on failure: destroying a thread that is still
    // joinable ends the whole program, and the thread uses `c` and `body` by reference.
    sender.join();
    ASSERT_TRUE(answer);
    EXPECT_EQ(answer->status, status) << rate;
  }
}

TEST_F(AskingPatiently, ALargeBodyFromElsewhereIsCappedAndOneFromTheAdmissionsAddressSupersedes) {
  // Declares 1,000,000 bytes and sends one, so the body stays unfinished and keeps its place until
  // the host ends it.
  const auto large = [&](Client& c) {
    return c.send("POST /ask HTTP/1.1\r\nHost: h\r\nAuthorization: Bearer " + token +
                  "\r\nContent-Length: 1000000\r\n\r\n{");
  };
  // b only once a holds its place, so that a is the oldest whatever the load.
  Client a(port, "127.0.0.3"), b(port, "127.0.0.3");
  ASSERT_TRUE(large(a));
  ASSERT_TRUE(testing::eventually([&] { return host.served->slots->held(token) == 1; }));
  ASSERT_TRUE(large(b));
  ASSERT_TRUE(testing::eventually([&] { return host.served->slots->held(token) == 2; }));
  Client c(port, "127.0.0.4");  // a third from elsewhere: the small cap
  ASSERT_TRUE(large(c));
  EXPECT_EQ(plain(c.answer()), std::string("413 ") + std::string(kTooLarge));
  Client d(port, "127.0.0.2");  // from the admission's address: the oldest from elsewhere ends
  ASSERT_TRUE(large(d));
  EXPECT_EQ(plain(a.answer()), std::string("413 ") + std::string(kTooLarge));
  // The two places now belong to b and d; a's was given up when it was answered.
  ASSERT_TRUE(testing::eventually([&] { return host.served->slots->held(token) == 2; }));
}

TEST_F(AskingPatiently, AThirdLargeAnswerWaitsWhileTwoAreWrittenAndGoesOnWhenOneIsDone) {
  // Far more than the sockets buffer, so an answer its judge does not read stays unwritten
  // and holds its place.
  hosting->file = std::string(12 << 20, 'Q');
  const Ask blob{Ask::Blob{"lease-1", "h"}};
  const auto send = [&](Client& c) {
    // A small receive buffer keeps the kernel from taking in much of the answer while the test is
    // not reading.
    c.receiving_at_most(256 << 10);
    const auto n = sealed(blob);
    const std::string body = n.sealed.text();
    EXPECT_TRUE(c.send("POST /ask HTTP/1.1\r\nHost: h\r\nAuthorization: Bearer " + token +
                       "\r\nContent-Length: " + std::to_string(body.size()) + "\r\n\r\n" + body));
    return n.counter;
  };
  // Each failure comes back as a short text that cannot equal the 12 MiB file, so the comparisons
  // below fail without a separate check.
  const auto file_of = [&](Client& c, std::uint64_t counter) -> std::string {
    const auto http = c.answer();
    if (!http) return "no answer";
    auto read = pairing::read_answer(k.knocked->channel, http->body, counter, "blob");
    if (!read || read->index() != 0) return "not the answer to that ask";
    const auto* b = std::get_if<Reply::Blob>(&std::get<0>(*read).kind);
    return b ? b->base64 : "not a blob";
  };
  Client a(port), b(port), c(port);
  const auto first = send(a), second = send(b);
  // Both sealing places must be taken before the third ask is sent, otherwise the third could get
  // one and would not wait.
  ASSERT_TRUE(testing::eventually([&] { return host.served->sealing->free() == 0; }));
  const auto third = send(c);
  ASSERT_TRUE(testing::eventually([&] { return host.served->sealing->waiting() == 1; }));
  // The hosting has already answered the third ask. The wait comes after that and before its reply
  // is written.
  EXPECT_EQ(answered(), 3u);
  EXPECT_FALSE(c.has_bytes());  // not even its head while it waits
  // Reading a to its end frees one place. c is read before b, so its progress can depend only on
  // a's place, b's being still held. Comparing inside EXPECT_TRUE keeps a mismatch from printing
  // 12 MiB.
  EXPECT_TRUE(file_of(a, first) == hosting->file);  // the first one done lets the third go on
  EXPECT_TRUE(file_of(c, third) == hosting->file);
  EXPECT_TRUE(file_of(b, second) == hosting->file);
  EXPECT_TRUE(testing::eventually([&] { return host.served->sealing->free() == 2; }));
}

// A content read only while its answer is written is its base64 text wherever the sealed
// pieces cut it (the reply's head before it varies with the hash's length); one that can
// no longer be read breaks the answer off.
TEST_F(AskingPatiently, AContentReadWhileWrittenIsItsTextWhereverPiecesCut) {
  const Ask blob{Ask::Blob{"lease-1", "h"}};
  for (const std::size_t hash_length : {1, 2, 3, 4}) {
    hosting->hash = std::string(hash_length, 'h');
    // 5 MiB leaves 2 over when divided by 3, so the added 1, 2, 0 and 1 bytes give remainders 0,
    // 1, 2 and 0. Each way a base64 text can end is covered.
    hosting->content = std::string((5 << 20) + hash_length % 3, '\0');
    // 29 is odd, so the values run through all 256 before repeating, and i / 4096 moves the run on
    // by one in each block: byte 0 is 0, byte 4096 is 1. A block that is lost or repeated
    // therefore changes what follows.
    for (std::size_t i = 0; i < hosting->content.size(); ++i)
      hosting->content[i] = static_cast<char>(i * 29 + i / 4096);
    const Reply got = asked(blob);
    const auto* b = std::get_if<Reply::Blob>(&got.kind);
    ASSERT_TRUE(b) << got.debug().substr(0, 200);
    EXPECT_EQ(b->hash, hosting->hash);
    // The expected text is encoded from the whole content in one go, so an error where pieces join
    // would differ from it.
    EXPECT_TRUE(b->base64 == pairing::encode(pairing::as_bytes(hosting->content))) << hash_length;
  }
  // The content is still just over 5 MiB from the last round, so reading fails after the answer
  // has begun.
  hosting->breaks_at = 4 << 20;
  const auto n = sealed(blob);
  const auto http = testing::ask(port, "127.0.0.2", token, n.sealed.text());
  // The request may end with no answer, another status or a body that does not open. What must not
  // happen is a 200 that reads as a complete reply.
  EXPECT_FALSE(http && http->status == 200 &&
               pairing::read_answer(k.knocked->channel, http->body, n.counter, "blob"));
}

// The hosting has joined two decisions, and the peer holds the secret of dec-2 alone. Which
// decision the exchange belongs to is settled by the secret its asks open with.
TEST_F(Asking, APeerExchangeIsNarrowedToTheDecisionThatOpened) {
  hosting->secrets = {{"dec-1", *pairing::PeerSecret::mint()},
                      {"dec-2", *pairing::PeerSecret::mint()}};
  auto own = pairing::Offering::make();
  // The public text is taken here because as_asking, called on the moved offering below, consumes
  // it.
  const auto begun = testing::step(port, "127.0.0.5", Step{Step::Peer{own->public_text()}});
  const auto& b = std::get<Stepped::Begun>(begun.kind);
  auto channel =
      std::move(*own).as_asking(*pairing::public_key(b.public_key), hosting->secrets[1].second);
  ASSERT_TRUE(channel);
  const auto send = [&](const Ask& a) {
    const auto n = *pairing::seal_ask(*channel, a);
    // A peer has no admission token; the exchange id takes its place as the bearer.
    const auto http = testing::ask(port, "127.0.0.5", b.exchange, n.sealed.text());
    auto read = pairing::read_answer(*channel, http->body, n.counter, a.kind_name());
    EXPECT_TRUE(read && read->index() == 0) << http->body;
    return because(std::get<0>(*read));
  };
  EXPECT_EQ(send(Ask{Ask::Peer{"dec-2", "h"}}), "recorded");
  // dec-1 has a secret here too, yet this exchange opened under dec-2's and is held to that one.
  EXPECT_EQ(send(Ask{Ask::Peer{"dec-1", "h"}}), kNothingToServe);
  EXPECT_EQ(send(kStanding), kNeverAdmitted);
  ASSERT_EQ(answered(), 1u);
  // No judge was admitted on this exchange, so the hosting is told of no asker.
  EXPECT_FALSE(hosting->asked[0].second);
  // Kept until the test ends, since `peers` refers into what this lock guards.
  auto admissions = host.served->admissions.lock();
  const auto& peers = (*admissions)->peer_exchanges.at(b.exchange).peers;
  ASSERT_EQ(peers.size(), 1u);
  EXPECT_EQ(peers[0].first, "dec-2");
}

}  // namespace
}  // namespace parimonde::network::host
