// The joining rows through the router, over a real joining state, a real presence list and
// a discovery whose multicast DNS layer is the tests' own.
#include "apps/desktop/commands/joining.hpp"

#include <gtest/gtest.h>

#include <chrono>
#include <future>
#include <memory>
#include <string>
#include <thread>

#include "apps/desktop/commands/router.hpp"
#include "apps/desktop/core/presence.hpp"
#include "apps/desktop/gathering/gathered.hpp"
#include "apps/desktop/joining/connection.hpp"
#include "apps/desktop/joining/joining.hpp"
#include "network/join/join.hpp"
#include "network/join/tests/scripted.hpp"

namespace parimonde::desktop::commands {
namespace {

using namespace std::chrono_literals;
namespace pairing = network::pairing;

// Hands out one event stream the test feeds; refuses browses while told to.
struct Layer final : pairing::Mdns {
  // Shared by the test and every layer opened from it, so events can be pushed and browses counted
  // from outside, even after a layer is gone.
  struct Log {
    std::shared_ptr<pairing::MdnsEvents> events = std::make_shared<pairing::MdnsEvents>();
    int refuse_browses = 0;
    int browses = 0;
  };
  explicit Layer(std::shared_ptr<Log> log) : log(std::move(log)) {}
  // The fixture also holds the log, so letting go of the layer would not end the stream by itself;
  // it is closed here.
  ~Layer() override { log->events->close(); }
  support::Result<std::shared_ptr<pairing::MdnsEvents>, std::string> browse(
      std::string_view) override {
    // Counted before the refusal, so a refused browse counts too.
    ++log->browses;
    if (log->refuse_browses > 0) {
      --log->refuse_browses;
      return std::unexpected(std::string("Bad state"));
    }
    return log->events;
  }
  bool register_service(const pairing::ServiceRecord&) override { return true; }
  void unregister(std::string_view) override {}
  std::shared_ptr<Log> log;
};

// `last` is the final octet of the address: 1 gives 10.0.0.1.
pairing::ResolvedService service(const std::string& name, std::uint8_t last, std::uint16_t port) {
  return {name, {pairing::IpAddress::v4_of({10, 0, 0, last})}, port, {}};
}

// Members are destroyed in reverse order, so the router goes first, then `managed`. The presence's
// opening function captures `this` and reads `log`, `opens` and `refuse_opens`, which must
// therefore stay declared before `managed`.
class JoiningRows : public ::testing::Test {
 protected:
  JoiningRows() {
    managed.joining = joining;
    managed.gathered = std::make_shared<gathering::Gathered>();
    managed.presence = std::make_shared<desktop::Presence>(
        [this]() -> support::Result<std::unique_ptr<pairing::Mdns>, std::string> {
          // Counted whether or not the opening is refused. A refusal uses up one of
          // `refuse_opens`, so setting it to 1 fails just the next opening.
          ++opens;
          if (refuse_opens > 0) {
            --refuse_opens;
            return std::unexpected(std::string("no daemon"));
          }
          return std::make_unique<Layer>(log);
        });
    router = std::make_unique<Router>(shipped_table(), managed, events);
  }

  // Waits for the reply, whichever thread gives it, which also keeps `answer` alive until the
  // callback has used it. The prefix lets one string comparison cover both success and refusal.
  std::string call(const std::string& name, const std::string& args = "{}") {
    std::promise<Reply> answer;
    EXPECT_TRUE(
        router->dispatch_text(name, args, [&](Reply r) { answer.set_value(std::move(r)); }));
    const Reply r = answer.get_future().get();
    return r ? "ok " + r->text : "refused " + r.error().sentence();
  }

  // Asks until the answer is `expected`, within a limit a loaded machine keeps.
  std::string listed_until(const std::string& expected) {
    // The last answer is returned even when the limit passes, so the caller's comparison shows
    // what was listed instead.
    std::string got;
    for (const auto until = std::chrono::steady_clock::now() + 30s;
         std::chrono::steady_clock::now() < until; std::this_thread::sleep_for(5ms))
      if ((got = call("discover_hosts")) == expected) break;
    return got;
  }

  std::shared_ptr<joining::Joining> joining = std::make_shared<joining::Joining>();
  std::shared_ptr<Layer::Log> log = std::make_shared<Layer::Log>();
  int opens = 0;
  int refuse_opens = 0;
  Managed managed;
  NoEvents events;
  std::unique_ptr<Router> router;
};

// An answer and not a refusal: the tests expect it when the layer cannot be opened, when its
// browse is refused and when the presence is poisoned.
constexpr std::string_view kDeaf = R"(ok {"listening":false,"hosts":[]})";

TEST_F(JoiningRows, DiscoveryThatCannotStartOrBrowseIsTriedAgainOnTheNextCall) {
  // One refusal of each kind, met in turn. The first call fails to open; the second opens but its
  // browse is refused; the third keeps the opened layer and browses again; the fourth needs
  // neither. Both counts therefore end at 2.
  refuse_opens = 1;
  log->refuse_browses = 1;
  EXPECT_EQ(call("discover_hosts"), kDeaf);
  EXPECT_EQ(opens, 1);
  EXPECT_EQ(call("discover_hosts"), kDeaf);  // started now, but the browse is refused
  EXPECT_EQ(opens, 2);
  EXPECT_EQ(call("discover_hosts"), R"(ok {"listening":true,"hosts":[]})");
  EXPECT_EQ(call("discover_hosts"), R"(ok {"listening":true,"hosts":[]})");
  EXPECT_EQ(opens, 2);
  EXPECT_EQ(log->browses, 2);
}

TEST_F(JoiningRows, HostsAreListedAsHeardWithoutThisInstallationsOwn) {
  {
    // This installation announces itself first, as hosting does: the discovery it starts
    // is shared, and has not browsed yet.
    auto state = managed.presence->lock();
    // The lock goes with this block. It has to be free before the row is called, as the row reads
    // the same presence.
    ASSERT_TRUE(state);
    desktop::Presence::Discovery* discovery = managed.presence->started(**state);
    ASSERT_NE(discovery, nullptr);
    ASSERT_TRUE(discovery->announce("own-instance", 4000));
    EXPECT_FALSE((*state)->browsing);
  }
  ASSERT_EQ(call("discover_hosts"), R"(ok {"listening":true,"hosts":[]})");
  // Still one opening: the row took up the discovery that announcing had started and only added
  // the browse.
  EXPECT_EQ(opens, 1);
  EXPECT_EQ(log->browses, 1);
  // Built from the announced id, because the network carries the handle and not the id itself. The
  // event goes in ahead of the other two, so a list that shows both of them without it has passed
  // over it and is not just early.
  const std::string own = pairing::instance_handle("own-instance") + "._parimonde._tcp.local.";
  log->events->push(service(own, 9, 4000));
  // Pushed before AAAA1111 but expected after it: the list does not follow the order of arrival.
  // The listed id is the service name without its suffix.
  log->events->push(service("BBBB2222._parimonde._tcp.local.", 2, 4600));
  log->events->push(service("AAAA1111._parimonde._tcp.local.", 1, 4500));
  EXPECT_EQ(listed_until(R"(ok {"listening":true,"hosts":[)"
                         R"({"id":"AAAA1111","at":{"host":"10.0.0.1","port":4500}},)"
                         R"({"id":"BBBB2222","at":{"host":"10.0.0.2","port":4600}}]})"),
            R"(ok {"listening":true,"hosts":[)"
            R"({"id":"AAAA1111","at":{"host":"10.0.0.1","port":4500}},)"
            R"({"id":"BBBB2222","at":{"host":"10.0.0.2","port":4600}}]})");

  // A removal carries the full service name, and only that host leaves the list.
  log->events->push(pairing::RemovedService{"AAAA1111._parimonde._tcp.local."});
  const std::string left =
      R"(ok {"listening":true,"hosts":[{"id":"BBBB2222","at":{"host":"10.0.0.2","port":4600}}]})";
  EXPECT_EQ(listed_until(left), left);
}

TEST_F(JoiningRows, APoisonedPresenceListensToNothingAndAMissingOneIsNamed) {
  // Poisoning is hidden behind the deaf answer here, unlike in `leave`, which refuses with the
  // lock's sentence.
  managed.presence->lock()->poison();
  EXPECT_EQ(call("discover_hosts"), kDeaf);
  // An empty `Managed` has no presence at all, which is told apart from a poisoned one: the call
  // is refused, naming the state and the command.
  Router bare(shipped_table(), Managed{}, events);
  std::promise<Reply> answer;
  bare.dispatch_text("discover_hosts", "{}", [&](Reply r) { answer.set_value(std::move(r)); });
  EXPECT_EQ(answer.get_future().get().error().sentence(),
            "state Presence is not managed for command discover_hosts");
}

TEST_F(JoiningRows, LeavingAnswersNullWithNothingJoinedAndWithAHostGoneAway) {
  EXPECT_EQ(call("leave"), "ok null");
  // The session number moves on even when nothing was joined; the second leave below takes it to
  // 2.
  EXPECT_EQ(joining->session.load(), 1u);

  // The scripted host is destroyed as the lambda returns, leaving a port that was really bound a
  // moment ago and has no host behind it now.
  const auto port = [] {
    network::join::testing::Scripted gone(
        [](network::join::testing::tcp::socket&, const network::join::testing::Request&) {});
    return gone.port();
  }();
  const network::pairing::Key key;
  *joining->connection.lock().value() = std::make_shared<joining::Connection>(
      "http://127.0.0.1:" + std::to_string(port), "dec-1", "token", *network::join::client(),
      network::pairing::Agreed(key, key, key), joining::Admission{});
  // Connection and lease are put in by hand, with no join made, so that leaving has both to clear.
  comparators::Lease in_hand;
  in_hand.id = "lease-1";
  *joining->lease.lock().value() = in_hand;
  // An unreachable host does not hold up leaving: the answer is still null, and both slots are
  // emptied.
  EXPECT_EQ(call("leave"), "ok null");
  EXPECT_EQ(*joining->connection.lock().value(), nullptr);
  EXPECT_EQ(*joining->lease.lock().value(), std::nullopt);
  EXPECT_EQ(joining->session.load(), 2u);

  joining->lease.lock()->poison();
  EXPECT_EQ(call("leave"), "refused poisoned lock: another task failed inside");
}

}  // namespace
}  // namespace parimonde::desktop::commands
