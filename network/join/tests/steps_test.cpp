// Sending, bounded reading and the pairing steps against a scripted server: the answers a
// host never gives, each judged as the judge side must.
#include <gtest/gtest.h>

#include "network/join/checks.hpp"
#include "network/join/knock.hpp"
#include "network/join/send.hpp"
#include "network/join/tests/run.hpp"
#include "network/join/tests/scripted.hpp"
#include "network/pairing/random.hpp"

namespace parimonde::network::join {
namespace {

using namespace std::chrono_literals;
using pairing::Step;
using pairing::Stepped;
using testing::answer;
using testing::held;
using testing::raw;
using testing::run;
using testing::Scripted;

ClientPair pair() { return *client(); }

// An await step needs no keys or earlier exchange, which makes it a plain request for the tests of
// how answers are read.
const Step kAwait{Step::Await{"exchange-1"}};

// A `refused` step answer of exactly `n` bytes, and its sentence.
constexpr std::string_view kRefusedHead = R"({"paired":"refused","because":")";
// The 2 stands for the closing quote and brace. The head is 31 characters, so n must be at least
// 33, or the unsigned subtraction wraps; for 1048576 the sentence is 1048543 letters long.
std::string because_of(std::size_t n) { return std::string(n - kRefusedHead.size() - 2, 'x'); }
std::string refused_of(std::size_t n) { return std::string(kRefusedHead) + because_of(n) + "\"}"; }

// A step answer is taken from its body even under 302, 408 or 500. Status 422 alone is decided by
// the head, and means that the two sides run different versions.
TEST(Steps, AnswersAreJudgedByTheirBodyExceptFor422) {
  struct Case {
    const char* name;
    std::string written;  // the whole answer
    std::optional<Stepped> taken;
    std::optional<NetworkError> error;
  };
  // 20 characters long, so a stray character after it is reported at column 21, while trailing
  // white space is accepted.
  const std::string waiting = R"({"paired":"waiting"})";
  // The cap is tested on both sides: exactly 1048576 bytes pass and one more fails. The chunked
  // case declares no total, so the reader has to count: 524288 + 524289 = 1048577, one over.
  const std::vector<Case> cases = {
      // A body that would never end shows it is not read.
      {"422 unread", "HTTP/1.1 422 No\r\nContent-Length: 900000\r\n\r\n{", std::nullopt,
       NetworkError::refused(std::string(kDifferentVersions))},
      {"500 with a step answer", answer(500, waiting), Stepped{Stepped::Waiting{}}, std::nullopt},
      {"408 empty", answer(408, ""), std::nullopt,
       NetworkError::unexpected("EOF while parsing a value at line 1 column 0")},
      {"white space after", answer(200, waiting + " \n"), Stepped{Stepped::Waiting{}},
       std::nullopt},
      {"a character after", answer(200, waiting + "x"), std::nullopt,
       NetworkError::unexpected("trailing characters at line 1 column 21")},
      {"302 not followed", answer(302, waiting, "Location: http://127.0.0.1:9/pair\r\n"),
       Stepped{Stepped::Waiting{}}, std::nullopt},
      {"exactly the cap", answer(200, refused_of(kStepCap)),
       Stepped{Stepped::Refused{because_of(kStepCap)}}, std::nullopt},
      {"one byte over", answer(200, refused_of(kStepCap + 1)), std::nullopt,
       NetworkError::too_long("that answer is longer than 1048576 bytes")},
      {"one byte over, in chunks",
       "HTTP/1.1 200 OK\r\nTransfer-Encoding: chunked\r\n\r\n80000\r\n" +
           std::string(0x80000, ' ') + "\r\n80001\r\n" + std::string(0x80001, ' ') +
           "\r\n0\r\n\r\n",
       std::nullopt, NetworkError::too_long("that answer is longer than 1048576 bytes")},
  };
  for (const auto& c : cases) {
    Scripted server([&](testing::tcp::socket& s, const testing::Request&) {
      raw(s, c.written);
      // The connection stays open after the answer, so the judge has to find the end from the
      // length or the chunks and cannot lean on a close.
      held(s);
    });
    auto got = run(step(pair(), server.base(), kAwait));
    testing::expect_outcome(got, c.taken, c.error, c.name);
  }
}

TEST(Steps, AStepCarriesItsJsonAndNoToken) {
  testing::Request seen;
  Scripted server([&](testing::tcp::socket& s, const testing::Request& r) {
    // Stored before the answer is written, so the request is complete by the time run() returns.
    seen = r;
    raw(s, answer(200, R"({"paired":"waiting"})"));
  });
  ASSERT_TRUE(run(step(pair(), server.base(), kAwait)));
  EXPECT_EQ(seen.target(), "/pair");
  EXPECT_EQ(seen[testing::http::field::content_type], "application/json");
  EXPECT_EQ(seen[testing::http::field::accept], "*/*");
  // Counted rather than compared with an empty text, because the header must be absent altogether.
  // No token exists yet while pairing is still going on.
  EXPECT_EQ(seen.count(testing::http::field::authorization), 0u);
  EXPECT_EQ(seen.count(testing::http::field::user_agent), 0u);
  EXPECT_EQ(seen.body(), kAwait.serialize());
}

// Sending ends when the head has arrived and reading the body is a second step, each with a time
// limit of its own. The servers below fail at one or the other, and the kind of error tells which
// limit or break was met.
TEST(Sending, DeadlinesAndBrokenBodies) {
  // The head arrives, then three of ten bytes, then nothing.
  Scripted stalls([](testing::tcp::socket& s, const testing::Request&) {
    raw(s, "HTTP/1.1 200 OK\r\nContent-Length: 10\r\n\r\nabc");
    held(s);
  });
  auto c = pair();
  // This succeeds although the body is incomplete, as it waits for the head alone.
  auto response = run(sent(c.http->post(stalls.base() + "/ask", {}, "{}"), 30s));
  ASSERT_TRUE(response) << response.error().message();
  EXPECT_EQ(response->status(), 200u);
  // Seven of the ten bytes never come, so the 200 ms limit ends the read; the cap of 100 plays no
  // part.
  auto body = run(read_bytes_bounded(std::move(*response), 200ms, 100));
  ASSERT_FALSE(body);
  EXPECT_EQ(body.error(), NetworkError::cannot_reach("the answer stopped arriving"));

  // No head at all.
  Scripted silent([](testing::tcp::socket& s, const testing::Request&) { held(s); });
  auto none = run(sent(c.http->post(silent.base() + "/ask", {}, "{}"), 900ms));
  ASSERT_FALSE(none);
  // The limit is given in whole seconds, rounded down, so 900 ms reads as 0.
  EXPECT_EQ(none.error(), NetworkError::cannot_reach("no answer within 0 seconds"));

  // A declared length over the cap, refused before any byte of it is sent.
  Scripted large([](testing::tcp::socket& s, const testing::Request&) {
    raw(s, "HTTP/1.1 200 OK\r\nContent-Length: 101\r\n\r\n");
    held(s);
  });
  auto head = run(sent(c.http->post(large.base() + "/ask", {}, ""), 30s));
  ASSERT_TRUE(head);
  // 101 declared against a cap of 100 is enough to refuse. If the reader waited for the bytes
  // instead, it would run into the 30 s limit and give another error.
  auto refused = run(read_bytes_bounded(std::move(*head), 30s, 100));
  ASSERT_FALSE(refused);
  EXPECT_EQ(refused.error(), NetworkError::too_long("that answer is longer than 100 bytes"));

  // A slow but steady body, ended by the client's limit on the whole request.
  Scripted trickles([](testing::tcp::socket& s, const testing::Request&) {
    raw(s, "HTTP/1.1 200 OK\r\nContent-Length: 1000\r\n\r\n");
    // At most 400 bytes in about 20 s, so the 1000 declared are never reached. The loop stops
    // early once a write fails, which lets the server's destructor finish sooner.
    for (int i = 0; i < 400 && raw(s, "x"); ++i) std::this_thread::sleep_for(50ms);
  });
  Settings brief;
  // A byte comes about every 50 ms, well within the 30 s given to reading, so it is this limit on
  // the request as a whole that ends it.
  brief.whole = 500ms;
  auto hurried = *client(brief);
  auto slow = run(sent(hurried.http->post(trickles.base() + "/ask", {}, ""), 30s));
  ASSERT_TRUE(slow);
  auto ended = run(read_bytes_bounded(std::move(*slow), 30s, 1000));
  ASSERT_FALSE(ended);
  EXPECT_EQ(ended.error(), NetworkError::unexpected("the request took longer than 0 seconds"));

  // Closed in the middle of the body.
  Scripted cut([](testing::tcp::socket& s, const testing::Request&) {
    // Without held() the script returns at once and the socket closes with three of ten bytes
    // sent. That is a broken answer, not a slow one, hence the different kind of error.
    raw(s, "HTTP/1.1 200 OK\r\nContent-Length: 10\r\n\r\nabc");
  });
  auto broken = run(sent(c.http->post(cut.base() + "/ask", {}, ""), 30s));
  ASSERT_TRUE(broken);
  auto rest = run(read_bytes_bounded(std::move(*broken), 30s, 100));
  ASSERT_FALSE(rest);
  EXPECT_EQ(rest.error().kind(), NetworkError::Kind::Unexpected) << rest.error().message();

  // Nobody listening; an address that is none.
  const auto port = [] {
    Scripted gone([](testing::tcp::socket&, const testing::Request&) {});
    return gone.port();
  }();
  auto refused_connection =
      run(sent(c.http->post("http://127.0.0.1:" + std::to_string(port) + "/ask", {}, ""), 30s));
  ASSERT_FALSE(refused_connection);
  EXPECT_EQ(refused_connection.error().kind(), NetworkError::Kind::CannotReach);
  // An address without a scheme comes back as an error of the same kind as a failed connection,
  // not as an exception.
  auto no_address = run(sent(c.http->post("127.0.0.1/ask", {}, ""), 30s));
  ASSERT_FALSE(no_address);
  EXPECT_EQ(no_address.error().kind(), NetworkError::Kind::CannotReach);
}

TEST(Sending, AnEmptyBodyIsEmptyAndItsConnectionIsKept) {
  Scripted server([](testing::tcp::socket& s, const testing::Request&) {
    raw(s, answer(404, ""));
    held(s);
  });
  auto c = pair();
  auto response = run(sent(c.http->post(server.base() + "/x", {}, ""), 30s));
  ASSERT_TRUE(response);
  EXPECT_EQ(response->status(), 404u);
  auto body = run(read_bytes_bounded(std::move(*response), 30s, 10));
  ASSERT_TRUE(body);
  EXPECT_EQ(*body, "");
  // The empty body was read to its end and the server has not closed, so the connection can serve
  // another request. The 404 does not prevent that.
  EXPECT_EQ(c.http->kept(), 1u);
}

// Sound step answers that do not belong to a knock get one common error. Refusals follow the rule
// for unsealed text: a known sentence is passed on word for word, and "no" is replaced by the
// general wording.
TEST(Knock, WhatAnAnswerOtherThanAnsweredGives) {
  const std::string busy = std::string(kKnownRefusals[2]);
  const std::vector<std::pair<std::string, NetworkError>> cases = {
      {R"({"paired":"waiting"})", NetworkError::unexpected(std::string(kNoKnock))},
      {R"({"paired":"begun","exchange":"e","public":"p"})",
       NetworkError::unexpected(std::string(kNoKnock))},
      {R"({"paired":"refused","because":")" + busy + "\"}", NetworkError::refused(busy)},
      {R"({"paired":"refused","because":"no"})", NetworkError::refused(std::string(kTurnedDown))},
      {R"({"paired":"answered","exchange":"e","pake":"*","commitment":"","proof":""})",
       NetworkError::unexpected("that is not base64")},
  };
  for (const auto& [written, error] : cases) {
    Scripted server(
        [&](testing::tcp::socket& s, const testing::Request&) { raw(s, answer(200, written)); });
    auto got = run(knock(pair(), server.base(), "ABC123"));
    ASSERT_FALSE(got) << written;
    EXPECT_EQ(got.error(), error) << written << ": " << got.error().message();
  }
  // message() puts the kind's own opening before the text, and this pins the full sentence a
  // person would read.
  EXPECT_EQ(NetworkError::unexpected(std::string(kNoKnock)).message(),
            "the host said something unexpected: whatever answered at that address did not "
            "answer the knock");
}

TEST(Knock, NothingIsSentWithoutRandomValues) {
  // If a knock were sent after all, this answer would give the error for a missing knock, which
  // the check on the text below would catch.
  Scripted server([](testing::tcp::socket& s, const testing::Request&) {
    raw(s, answer(200, R"({"paired":"waiting"})"));
  });
  // The source is shared by the whole process, so the former one is kept in order to be put back.
  const auto previous = pairing::replace_random_source(
      [](std::span<std::uint8_t>) -> support::Result<void, support::RandomError> {
        return std::unexpected(support::RandomError{"no entropy"});
      });
  auto got = run(knock(pair(), server.base(), "ABC123"));
  // Restored before the first assertion: a fatal one returns early and would leave later tests
  // without random values.
  pairing::replace_random_source(previous);
  ASSERT_FALSE(got);
  EXPECT_NE(got.error().text().find("the secure random source failed"), std::string::npos)
      << got.error().message();
  // The failure comes before any traffic, so the server has not read a single request.
  EXPECT_EQ(server.requests(), 0);
}

}  // namespace
}  // namespace parimonde::network::join
