// Sealed asks against a scripted server that holds the host's end of a channel: what the
// judge makes of each answer a host could send, and of those it never does.
#include <condition_variable>
#include <mutex>

#include <gtest/gtest.h>

#include "network/join/checks.hpp"
#include "network/join/join.hpp"
#include "network/join/tests/ends.hpp"
#include "network/join/tests/run.hpp"
#include "network/join/tests/scripted.hpp"
#include "network/pairing/asks.hpp"

namespace parimonde::network::join {
namespace {

using namespace std::chrono_literals;
using comparators::serve::Ask;
using comparators::serve::Reply;
using testing::agree;
using testing::answer;
using testing::Ends;
using testing::raw;
using testing::run;
using testing::Scripted;

// What the host's end opened: the ask's number and the ask.
pairing::Counted<Ask> opened(const pairing::Agreed& host, const testing::Request& r) {
  // Both steps are dereferenced unchecked, so the request must be sealed text made by the judge's
  // end of this same channel.
  return *pairing::open_ask(host, *pairing::read_sealed_text(r.body()));
}

// The ask's number and kind go into the seal separately from the reply, so a test can seal a sound
// reply for the wrong number or under the wrong kind.
std::string sealed(const pairing::Agreed& host, std::uint64_t to, std::string_view kind,
                   const Reply& reply) {
  return pairing::seal_reply(host, to, kind, reply)->text();
}

const Reply kStanding{Reply::Standing{1, 2, 3, true}};

// Each script gets the host's end of the channel, the number the ask carried and the ask, and
// returns the whole HTTP answer. A reply is taken when it is sealed by this channel for this
// number and kind; the HTTP status does not decide.
TEST(SealedAsk, EachAnswerJudged) {
  using Script = std::function<std::string(const pairing::Agreed&, std::uint64_t, const Ask&)>;
  // A sentence from the judge's own list, which may be shown even when it arrives unsealed.
  const std::string pair_first(kKnownRefusals[4]);
  // 100002 characters is not a multiple of four, so this is not whole padded base64. That it comes
  // back unchanged shows that ask() hands the text on as it is.
  const std::string blob_text = std::string(100000, 'Q') + "==";  // not decoded here
  struct Case {
    const char* name;
    Ask ask;
    Script script;
    // Exactly one of `taken` and `error` is set in each case: expect_outcome reads the error
    // whenever there is no value.
    std::optional<Reply> taken;
    std::optional<NetworkError> error;
  };
  const Ask standing{Ask::Standing{"dec-1"}};
  const Ask blob_ask{Ask::Blob{"lease-1", "h"}};
  const Reply blob{Reply::Blob{"h", blob_text}};
  const auto different = NetworkError::unexpected(std::string(pairing::kDifferentQuestion));
  const std::vector<Case> cases = {
      {"matching", standing,
       [](auto& h, auto n, auto&) { return answer(200, sealed(h, n, "standing", kStanding)); },
       kStanding, std::nullopt},
      {"matching, status 500", standing,
       [](auto& h, auto n, auto&) { return answer(500, sealed(h, n, "standing", kStanding)); },
       kStanding, std::nullopt},
      {"another kind", standing,
       [](auto& h, auto n, auto&) { return answer(200, sealed(h, n, "next", kStanding)); },
       std::nullopt, different},
      {"a sealed refusal is an answer", standing,
       [](auto& h, auto n, auto&) {
         // Sealed, a refusal may say anything and is returned as a reply. Unsealed, it becomes an
         // error and its wording has to be a known one.
         return answer(200, sealed(h, n, "standing", Reply{Reply::Refused{"not now"}}));
       },
       Reply{Reply::Refused{"not now"}}, std::nullopt},
      {"not compact", standing,
       [](auto& h, auto n, auto&) {
         // Spaces and a final newline around the two fields must not matter, though the host's own
         // text() may be written differently.
         const auto s = *pairing::seal_reply(h, n, "standing", kStanding);
         return answer(200, "{ \"body\": \"" + s.body + "\", \"nonce\": \"" + s.nonce + "\" }\n");
       },
       kStanding, std::nullopt},
      {"a blob, read in place", blob_ask,
       [&](auto& h, auto n, auto&) { return answer(200, sealed(h, n, "blob", blob)); }, blob,
       std::nullopt},
      {"a blob for another number", blob_ask,
       [&](auto& h, auto n, auto&) { return answer(200, sealed(h, n + 1, "blob", blob)); },
       std::nullopt, different},
      {"sealed by another channel", standing,
       [](auto&, auto n, auto&) {
         // A fresh agreement has other keys, so the seal fails although number and kind are right.
         return answer(200, sealed(agree().host, n, "standing", kStanding));
       },
       std::nullopt, NetworkError::unexpected(std::string(pairing::kNotSealedByPeer))},
      {"a known refusal, unsealed", standing,
       [&](auto&, auto, auto&) {
         return answer(408, R"({"reply":"refused","because":")" + pair_first + "\"}");
       },
       std::nullopt, NetworkError::refused(pair_first)},
      {"the same with a full stop", standing,
       [&](auto&, auto, auto&) {
         // One added full stop and the sentence is no longer on the list, so the judge gives its
         // general wording in place of the text that was sent.
         return answer(200, R"({"reply":"refused","because":")" + pair_first + ".\"}");
       },
       std::nullopt, NetworkError::refused(std::string(kTurnedDown))},
      {"another reply, unsealed", standing,
       [](auto&, auto, auto&) { return answer(200, R"({"reply":"wait","because":"busy"})"); },
       std::nullopt, NetworkError::unexpected(std::string(pairing::kCameBackUnsealed))},
      {"an error page", standing,
       [](auto&, auto, auto&) { return answer(502, std::string(200, '<')); }, std::nullopt,
       NetworkError::unexpected("expected value at line 1 column 1")},
  };
  for (const auto& c : cases) {
    // A new channel for each case, so no count of asks carries over. It is declared before the
    // server, whose destructor joins the threads that use it.
    const Ends ends = agree();
    Scripted server([&](testing::tcp::socket& s, const testing::Request& r) {
      const auto got = opened(ends.host, r);
      raw(s, c.script(ends.host, got.counter, got.message));
    });
    const Join join(server.base(), "dec-1", "token", *client(), ends.judge, std::nullopt);
    auto got = run(join.ask(c.ask));
    testing::expect_outcome(got, c.taken, c.error, c.name);
  }
}

TEST(SealedAsk, ALongBodyThatIsNotSealedIsNotReadAsAReply) {
  const Ends ends = agree();
  const std::string refusal = R"({"reply":"refused","because":")";
  // The opening is 30 characters and the closing quote and brace are 2, so 65505 letters fill the
  // body to 65537. It is a well-formed refusal, and its length is what sets it apart from the
  // short ones above.
  const std::string body = refusal + std::string(65537 - refusal.size() - 2, 'x') + "\"}";
  ASSERT_EQ(body.size(), 65537u);
  Scripted server(
      [&](testing::tcp::socket& s, const testing::Request&) { raw(s, answer(200, body)); });
  const Join join(server.base(), "dec-1", "token", *client(), ends.judge, std::nullopt);
  auto got = run(join.ask(Ask{Ask::Standing{"dec-1"}}));
  ASSERT_FALSE(got);
  // A short refusal with unknown wording would give a refused error. This one is judged as sealed
  // text and fails for want of a nonce.
  EXPECT_EQ(got.error().kind(), NetworkError::Kind::Unexpected) << got.error().message();
  EXPECT_NE(got.error().text().find("nonce"), std::string::npos) << got.error().message();
}

TEST(SealedAsk, AsksAtOnceCarryConsecutiveNumbersAndAnAnswerForTheOtherFails) {
  const Ends ends = agree();
  std::mutex mutex;
  std::condition_variable both;
  std::vector<std::uint64_t> numbers;
  testing::Request seen;
  Scripted server([&](testing::tcp::socket& s, const testing::Request& r) {
    const auto got = opened(ends.host, r);
    // Each connection has its own thread, so both handlers can be in here at once. The first gives
    // up the lock while it waits; the second finds two numbers and goes straight on.
    std::unique_lock lock(mutex);
    numbers.push_back(got.counter);
    seen = r;
    both.notify_all();
    both.wait_for(lock, 20s, [&] { return numbers.size() == 2; });
    // With numbers 1 and 2, the handler that opened ask 1 seals its reply for 2 and the other for
    // 1. Both seals are genuine, and the number alone gives the swap away.
    const std::uint64_t other = numbers[0] == got.counter ? numbers[1] : numbers[0];
    lock.unlock();
    raw(s, answer(200, sealed(ends.host, other, "standing", kStanding)));
  });
  const Join join(server.base(), "dec-1", "token-1", *client(), ends.judge, std::nullopt);
  const Ask ask{Ask::Standing{"dec-1"}};
  // Both asks must be under way before either is waited for, since the server holds back the first
  // answer until the second ask is in.
  auto a = testing::start(join.ask(ask));
  auto b = testing::start(join.ask(ask));
  auto ra = testing::wait(std::move(a)), rb = testing::wait(std::move(b));
  for (const auto* r : {&ra, &rb}) {
    ASSERT_FALSE(*r);
    EXPECT_EQ(r->error().text(), pairing::kDifferentQuestion);
  }
  // The two asks may arrive in either order, so the numbers are sorted before they are compared.
  std::sort(numbers.begin(), numbers.end());
  EXPECT_EQ(numbers, (std::vector<std::uint64_t>{1, 2}));
  // `seen` is whichever request came last; these headers and the target are the same for both.
  EXPECT_EQ(seen[testing::http::field::authorization], "Bearer token-1");
  EXPECT_EQ(seen[testing::http::field::content_type], "application/json");
  EXPECT_EQ(seen.target(), "/ask");
}

}  // namespace
}  // namespace parimonde::network::join
