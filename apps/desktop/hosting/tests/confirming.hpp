// Shared by the tests of the host user's requests: the hosting fixture's workspace served by
// a real host server on loopback, its monotonic clock in the test's hand, and a judge's side
// of pairing (knock, offer, await) from 127.0.0.2.
#pragma once

#include <atomic>
#include <chrono>
#include <optional>
#include <string>

#include "apps/desktop/hosting/requests.hpp"
#include "apps/desktop/hosting/status.hpp"
#include "apps/desktop/hosting/tests/hosting_fixture.hpp"
#include "network/host/tests/judges.hpp"

namespace parimonde::desktop::hosting::testing {

namespace host = network::host;
using namespace std::chrono_literals;

class Confirming : public Hosting {
 protected:
  void SetUp() override {
    Hosting::SetUp();
    host::Clocks clocks;
    clocks.monotonic = [this] { return now.load(); };
    auto started = host::Host::start_limited(hosted, 0, host::Limits{}, clocks);
    ASSERT_TRUE(started) << started.error().message();
    running.emplace(Running{std::move(*started), hosted, std::nullopt, false});
    app.store = shared_store();
    app.seats = folder.path() / "seats.json";
  }

  std::uint16_t port() const { return running->host.address.port(); }
  host::Served& served() { return *running->host.served; }

  host::testing::Knock knock() {
    return host::testing::knock(port(), kFrom, served().codeword()->code);
  }
  // The judge's request, made on its knock; answers the exchange id.
  std::string offer(const host::testing::Knock& k, const Judge& who,
                    std::optional<std::string> previous = std::nullopt,
                    const std::string& decision = "d1") {
    const auto shown = host::testing::offer(
        port(), kFrom, k, host::testing::request(k, decision, who, std::move(previous)));
    EXPECT_EQ(host::testing::refusal(shown), "(showing)");
    return k.exchange;
  }
  // What the judge's next "await" collects: its token once admitted, else the refusal in
  // brackets, or "(waiting)".
  std::string awaited(const host::testing::Knock& k) {
    const auto stepped =
        host::testing::step(port(), kFrom, host::testing::Step{host::testing::Step::Await{k.exchange}});
    const auto* admitted = std::get_if<host::testing::Stepped::Admitted>(&stepped.kind);
    if (!admitted) return "(" + host::testing::refusal(stepped) + ")";
    auto opened = k.knocked->channel.open(admitted->sealed);
    if (!opened) return "(not opened)";
    auto reply = Reply::deserialize(*opened);
    const auto* joined = reply ? std::get_if<Reply::Joined>(&reply->kind) : nullptr;
    return joined ? joined->token : "(not joined)";
  }
  // Knocks, asks and is confirmed; answers the token.
  std::string admitted(const Judge& who, host::testing::Knock& k) {
    k = knock();
    const std::string request = offer(k, who);
    EXPECT_TRUE(confirm(*running, app, request));
    return awaited(k);
  }

  HostingStatus shown() {
    auto built = status(running, store_guard());
    EXPECT_TRUE(built) << built.error().message();
    return built ? *built : HostingStatus{};
  }
  GuardedStore& store_guard() { return *app.store; }
  bool admits(const std::string& token) {
    auto admissions = served().admissions.lock();
    return admissions && (*admissions)->admitted.contains(token);
  }
  // The seat name the status lists for the judge at its desk of `layer`.
  std::string seated(const std::string& id, const std::string& layer = "text") {
    for (const auto& row : shown().judges)
      if (row.id == id && row.layer == layer) return row.identity;
    return "(not at a desk)";
  }

  std::uint64_t holding(const std::string& id) {
    std::uint64_t out = 0;
    for (const auto& row : shown().judges)
      if (row.id == id) out += row.holding;
    return out;
  }

  static constexpr const char* kFrom = "127.0.0.2";
  std::atomic<host::Instant> now{host::Instant{} + 100000s};
  AppState app;
  std::optional<Running> running;
};

}  // namespace parimonde::desktop::hosting::testing
