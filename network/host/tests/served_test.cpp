/*
 * Checks the life of the pairing code and the start of a host. The first group builds a Served
 * directly, without sockets, on two clocks that stand still until a test moves them. Its maker of
 * codes counts, so each replacement can be told by its name: CODE1, then CODE2. The last test
 * starts a real host and speaks to it over loopback.
 */
#include "network/host/served.hpp"

#include <gtest/gtest.h>

#include "network/host/tests/loopback.hpp"

namespace parimonde::network::host {
namespace {

using namespace std::chrono_literals;

// A workspace offering nothing.
struct NothingOffered final : Hosting {
  std::vector<Offer> offered() override { return {}; }
  std::optional<Question> question(std::string_view) override { return std::nullopt; }
  comparators::serve::Reply answer(comparators::serve::Ask, std::optional<Asker>) override {
    return comparators::serve::Reply{comparators::serve::Reply::Refused{"nothing is offered"}};
  }
  std::vector<std::pair<std::string, pairing::PeerSecret>> joined_secrets() override { return {}; }
};

// The clocks and `codes` hold `this` and read `now`, `wall` and `minted` at each call. Those must
// be declared before `served`, which uses the clocks while it is built, and a test moves time by
// assigning to them.
struct ServedState : ::testing::Test {
  Instant now = Instant{} + 50000s;
  WallTime wall = WallTime{} + 1700000000s;
  int minted = 0;
  Clocks clocks{[this] { return now; }, [this] { return wall; }};
  Served::Codes codes = [this] {
    return network::Result<std::string>("CODE" + std::to_string(++minted));
  };
  Served served{std::make_shared<NothingOffered>(), Limits{}, clocks, codes,
                Codeword::mint("FIRST1", clocks)};
};

TEST_F(ServedState, TheCodeIsReplacedExactlyAtItsDeadline) {
  const Instant start = now;
  const WallTime shown = wall + 14400s;
  // The wall clock moves half as far as the monotonic one, whose deadline decides the change. The
  // first code keeps the expiry fixed when it was made, 1700014400 s; the next is made at
  // 1700007200 s and expires at 1700021600 s.
  wall += 7200s;  // whatever the wall clock does afterwards
  now = start + 14400s - 1ns;
  auto code = served.codeword();
  ASSERT_TRUE(code);
  EXPECT_EQ(code->code, "FIRST1");
  EXPECT_EQ(code->expires, shown);
  now = start + 14400s;
  code = served.codeword();
  ASSERT_TRUE(code);
  EXPECT_EQ(code->code, "CODE1");
  EXPECT_EQ(code->expires, wall + 14400s);
  EXPECT_EQ(code->deadline, now + 14400s);
}

TEST_F(ServedState, TheTwoHundredAndFirstUnprovenKnockOfACodesLifeReplacesIt) {
  for (int i = 0; i < 200; ++i) {
    ASSERT_EQ(served.knock(), "FIRST1") << i;
    // 200 steps of 60 s are 12000 s, short of the code's 14400 s, so it is the count and not the
    // deadline that replaces it.
    now += 60s;  // far slower than any window
  }
  ASSERT_EQ(served.knock(), "CODE1");
  EXPECT_EQ(served.codeword()->knocks.size(), 1u);

  // Proven with the code in force, the knock comes back off its log; with an old one, the
  // source's attempt still does but the log of the code in force stays.
  const Address source = boost::asio::ip::make_address("2001:db8::7");
  // Two attempts, one for each `proven` call below: each call takes one back from both tallies,
  // and after the second both keys are gone.
  for (int i = 0; i < 2; ++i) {
    auto tallies = served.sources.lock();
    ASSERT_TRUE((*tallies)->by_address.attempt(source, 5));
    ASSERT_TRUE((*tallies)->by_prefix.attempt(*prefix_of(source), 100));
  }
  ASSERT_TRUE(served.proven("CODE1", source));
  EXPECT_EQ(served.codeword()->knocks.size(), 0u);
  ASSERT_EQ(served.knock(), "CODE1");
  ASSERT_TRUE(served.proven("FIRST1", source));
  EXPECT_EQ(served.codeword()->knocks.size(), 1u);
  {
    auto tallies = served.sources.lock();
    EXPECT_FALSE((*tallies)->by_address.attempts().contains(source));
    EXPECT_FALSE((*tallies)->by_prefix.attempts().contains(*prefix_of(source)));
  }

  // A code the host's user replaces is the one the very next knock is answered with.
  ASSERT_EQ(served.replace_code()->code, "CODE2");
  EXPECT_EQ(served.knock(), "CODE2");
}

TEST_F(ServedState, APoisonedLockEndsTheTaskWithItsName) {
  {
    auto lock = served.pairing_code.lock();
    ASSERT_TRUE(lock);
    lock->poison();
  }
  const auto code = served.codeword();
  ASSERT_FALSE(code);
  ASSERT_TRUE(code.error().poisoned());
  EXPECT_EQ(code.error().message(), "the pairing code");
  const auto proven = served.proven("FIRST1", boost::asio::ip::make_address("192.0.2.7"));
  EXPECT_EQ(proven, Locked<void>(std::unexpected(PoisonedLock{"the pairing code"})));

  Served::Codes failing = [] {
    return network::Result<std::string>(std::unexpected(
        NetworkError::unexpected("the secure random source failed: no")));
  };
  // A new Served, as the poisoned one no longer gives its code. Here the maker of codes fails, and
  // the code in force must survive that: FIRST1 stays, and the error is not one of a poisoned
  // lock.
  Served broke{std::make_shared<NothingOffered>(), Limits{}, clocks, failing,
               Codeword::mint("FIRST1", clocks)};
  const auto replaced = broke.replace_code();
  ASSERT_FALSE(replaced);
  EXPECT_FALSE(replaced.error().poisoned());
  EXPECT_EQ(broke.codeword()->code, "FIRST1");
}

TEST(Host, StartsOnAPortTheSystemGave) {
  const auto host = Host::start(std::make_shared<NothingOffered>(), 0);
  ASSERT_TRUE(host);
  ASSERT_NE(host->address.port(), 0);
  ASSERT_TRUE(host->served->codeword());
  EXPECT_EQ(host->served->codeword()->code.size(), 6u);
  testing::Client client(host->address.port());
  const auto reply = client.post("/pair", R"({"pairing":"knock"})");
  ASSERT_TRUE(reply);
  EXPECT_EQ(reply->status, 422u);
  // Column 19 is the closing brace of the 19-character body, the point where the missing field is
  // noticed.
  EXPECT_EQ(reply->body,
            "Failed to deserialize the JSON body into the target type: missing field `pake` at "
            "line 1 column 19");

  const auto taken = Host::start(std::make_shared<NothingOffered>(), host->address.port());
  ASSERT_FALSE(taken);
  ASSERT_TRUE(taken.error().system());
  // 98 is the number Linux gives this error, so the expectation holds on that platform.
  EXPECT_EQ(taken.error().message(), "Address already in use (os error 98)");
  EXPECT_TRUE(host->pending());
}

}  // namespace
}  // namespace parimonde::network::host
