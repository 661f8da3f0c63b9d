// The admitted connection against the real host server on loopback: pairing, sealed asks
// and their numbers, giving a pair back, and kept connections.
#include <future>
#include <mutex>
#include <thread>

#include <gtest/gtest.h>

#include "network/host/served.hpp"
#include "network/host/tests/loopback.hpp"
#include "network/join/checks.hpp"
#include "network/join/join.hpp"
#include "network/join/testing/paired.hpp"
#include "network/join/tests/run.hpp"
#include "network/join/tests/scripted.hpp"

namespace parimonde::network::join {
namespace {

using namespace std::chrono_literals;
using comparators::serve::Ask;
using comparators::serve::Reply;
using testing::run;

// Answers the asks with fixed replies, so that the tests can tell what the connection did from
// what the host said. The fixture `RealHost` starts a host around it, `paired` takes a client
// through the whole pairing, and each test then asks through the resulting `Join`. The channel's
// counter and the client's count of kept connections are the shared state the tests watch: the
// first shows which asks spent a number, the second whether a connection can be reused.
struct Answering final : host::Hosting {
  std::mutex mutex;
  std::vector<std::string> asked;
  std::vector<Offer> offered() override { return {{"dec-1", "Logos", 3}}; }
  std::optional<host::Question> question(std::string_view d) override {
    if (d != "dec-1") return std::nullopt;
    return host::Question{"Which is better?", 1};
  }
  Reply answer(Ask ask, std::optional<host::Asker>) override {
    {
      // Guards `asked` against asks answered at the same time; the lock is released before the
      // reply is built.
      std::lock_guard lock(mutex);
      asked.emplace_back(ask.kind_name());
    }
    if (std::holds_alternative<Ask::TheQuestion>(ask.kind))
      return Reply{Reply::Question{"Which is better?", 1}};
    if (std::holds_alternative<Ask::Standing>(ask.kind))
      return Reply{Reply::Standing{1, 2, 0, false}};
    // Every other kind of ask is refused, which is what the test of giving a pair back relies on.
    return Reply{Reply::Refused{"that lease is not out"}};
  }
  std::vector<std::pair<std::string, pairing::PeerSecret>> joined_secrets() override { return {}; }
};

comparators::Judge judge() {
  return {"judge-1", "Reviewer", comparators::JudgeKind::Person, {comparators::Sense::Text}, 2};
}

struct RealHost : ::testing::Test {
  explicit RealHost(host::Limits limits = {})
      : host(*host::Host::start_limited(hosting, 0, limits)),
        base("http://127.0.0.1:" + std::to_string(host.address.port())) {}

  ClientPair from(const std::string& source, Duration kept = std::chrono::seconds(10)) {
    Settings s;
    s.source = source;
    s.kept = kept;
    return *client(s);
  }
  // A failed pairing is recorded and gives an empty `Paired`, so each test must assert `join`
  // before using it.
  testing::Paired paired(const std::string& source, Duration kept = std::chrono::seconds(10)) {
    auto p = run(testing::pair_with(*host.served, from(source, kept), base, "dec-1", judge()));
    EXPECT_TRUE(p) << (p ? "" : p.error().message());
    return p ? std::move(*p) : testing::Paired{};
  }

  // Members are initialised in this order: the host is started with `hosting`, and `base` needs
  // the port of `host`, which is picked by the system because 0 is asked for.
  std::shared_ptr<Answering> hosting = std::make_shared<Answering>();
  host::Host host;
  std::string base;
};

TEST_F(RealHost, PairingShowsTheSameDigitsThenAsksGoSealed) {
  auto p = paired("127.0.0.2");
  ASSERT_TRUE(p.join);
  EXPECT_EQ(p.judge_digits.size(), 6u);
  EXPECT_EQ(p.judge_digits, p.host_digits);

  auto question = run(p.join->ask(Ask{Ask::TheQuestion{"dec-1"}}));
  ASSERT_TRUE(question) << question.error().message();
  EXPECT_EQ(*question, (Reply{Reply::Question{"Which is better?", 1}}));
  auto standing = run(p.join->ask(Ask{Ask::Standing{"dec-1"}}));
  ASSERT_TRUE(standing);
  EXPECT_EQ(*standing, (Reply{Reply::Standing{1, 2, 0, false}}));
  // Two asks, two numbers: the pairing itself left this counter at zero.
  EXPECT_EQ(p.join->channel().counter(), 2u);

  // A refusal sealed inside an answer is an answer; giving a pair back takes it as done.
  auto refused = run(p.join->ask(Ask{Ask::GiveUp{"dec-1", "lease-9"}}));
  ASSERT_TRUE(refused);
  EXPECT_TRUE(std::holds_alternative<Reply::Refused>(refused->kind));
  EXPECT_TRUE(run(p.join->give_up("lease-9")));
}

TEST_F(RealHost, AKnockWithAnotherCodeIsTheWrongCodeRefusal) {
  auto code = host.served->codeword()->code;
  // Changes one character whatever it was, so the code keeps its length but cannot match.
  code[0] = code[0] == 'A' ? 'B' : 'A';
  auto got = run(knock(from("127.0.0.3"), base, code));
  ASSERT_FALSE(got);
  EXPECT_EQ(got.error(), NetworkError::refused(std::string(pairing::kWrongCode)));
}

TEST_F(RealHost, AsksAtOnceEachGetTheirOwnNumberAndAFailedAskSpendsOne) {
  auto p = paired("127.0.0.4");
  ASSERT_TRUE(p.join);
  const Ask first{Ask::TheQuestion{"dec-1"}}, second{Ask::Standing{"dec-1"}};
  // Both asks are started before either is waited for. Each reply must match its own ask,
  // whichever finishes first.
  auto a = testing::start(p.join->ask(first));
  auto b = testing::start(p.join->ask(second));
  auto ra = testing::wait(std::move(a)), rb = testing::wait(std::move(b));
  ASSERT_TRUE(ra && rb);
  EXPECT_TRUE(std::holds_alternative<Reply::Question>(ra->kind));
  EXPECT_TRUE(std::holds_alternative<Reply::Standing>(rb->kind));
  EXPECT_EQ(p.join->channel().counter(), 2u);

  // The same channel towards an address where nothing listens: the ask fails, its number
  // is gone, and the host takes the next one.
  const auto port = [] {
    // Takes a port that was free a moment ago; the server is gone when the lambda returns, leaving
    // nothing listening there.
    testing::Scripted gone([](testing::tcp::socket&, const testing::Request&) {});
    return gone.port();
  }();
  const Join nowhere("http://127.0.0.1:" + std::to_string(port), "dec-1", "token", p.join->client(),
                     p.join->channel(), std::nullopt);
  auto failed = run(nowhere.ask(first));
  ASSERT_FALSE(failed);
  EXPECT_EQ(failed.error().kind(), NetworkError::Kind::CannotReach);
  // Read through `p.join`, although `nowhere` made the ask: the two share one counter. It stood at
  // 2, the failed ask made it 3 and the next makes it 4, so the host must accept a number that
  // skips one it never saw.
  EXPECT_EQ(p.join->channel().counter(), 3u);
  auto after = run(p.join->ask(first));
  ASSERT_TRUE(after) << after.error().message();
  EXPECT_EQ(p.join->channel().counter(), 4u);
}

TEST_F(RealHost, AnUnknownTokenIsAKnownRefusal) {
  auto p = paired("127.0.0.5");
  ASSERT_TRUE(p.join);
  // The channel is the admitted one and only the token is wrong. The refusal keeps its wording
  // because it is one of the known sentences.
  const Join stranger(base, "dec-1", "not-a-token", p.join->client(), p.join->channel(),
                      std::nullopt);
  auto got = run(stranger.ask(Ask{Ask::Standing{"dec-1"}}));
  ASSERT_FALSE(got);
  EXPECT_EQ(got.error().message(), "the host refused: pair first: this host does not know you");
}

TEST_F(RealHost, AConnectionIdlePastItsExpiryIsReplacedWithoutAFailure) {
  auto p = paired("127.0.0.6", 200ms);
  ASSERT_TRUE(p.join);
  const Ask ask{Ask::Standing{"dec-1"}};
  ASSERT_TRUE(run(p.join->ask(ask)));
  // One connection is kept after the ask. Waiting for the count to reach zero makes sure that the
  // second ask has to open a new one.
  EXPECT_EQ(p.join->client().http->kept(), 1u);
  EXPECT_TRUE(host::testing::eventually([&] { return p.join->client().http->kept() == 0; }));
  auto again = run(p.join->ask(ask));
  ASSERT_TRUE(again) << again.error().message();
}

struct QuickToClose : RealHost {
  // Static because it is called before the base class, and so the fixture, has been constructed.
  static host::Limits limits() {
    host::Limits l;
    l.head_time = 300ms;
    return l;
  }
  QuickToClose() : RealHost(limits()) {}
};

TEST_F(QuickToClose, AConnectionTheHostClosedIsNotReused) {
  // Keeps the client's default expiry of ten seconds, far beyond the host's 300 ms, so that the
  // connection goes because the host closed it and not because the client let it expire.
  auto p = paired("127.0.0.7");
  ASSERT_TRUE(p.join);
  const Ask ask{Ask::Standing{"dec-1"}};
  ASSERT_TRUE(run(p.join->ask(ask)));
  EXPECT_TRUE(host::testing::eventually([&] { return p.join->client().http->kept() == 0; }));
  auto again = run(p.join->ask(ask));
  ASSERT_TRUE(again) << again.error().message();
}

}  // namespace
}  // namespace parimonde::network::join
