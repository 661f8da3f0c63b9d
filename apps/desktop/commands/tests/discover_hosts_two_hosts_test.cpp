// "discover_hosts" across a real link: two network namespaces joined by a veth pair, each
// with its own system bus and Avahi daemon (network/testing/two_hosts.sh). This binary runs
// in each as a probe: one announces through a presence list as hosting does, the other asks
// "discover_hosts" through the router until the host is listed, then until it is gone.
#include <gtest/gtest.h>

#include <future>

#include "apps/desktop/commands/router.hpp"
#include "apps/desktop/core/presence.hpp"
#include "network/testing/two_hosts.hpp"
#include "support/testing/temp_folder.hpp"

namespace parimonde::desktop::commands {
namespace {

namespace fs = std::filesystem;
using namespace network::testing;

// One half of the pair, skipped unless PROBE_ROLE names it, so an ordinary run of the binary
// passes it by. It and the driver take turns through marker files in PROBE_DIR.
TEST(TwoHostsProbe, Announce) {
  if (env("PROBE_ROLE") != "announce") GTEST_SKIP() << "run by DiscoverHosts only";
  const fs::path dir = env("PROBE_DIR");
  desktop::Presence presence;
  {
    // The presence lock is held only while discovery starts and announces, and is let go before
    // the long wait for the driver.
    auto state = presence.lock();
    ASSERT_TRUE(state);
    desktop::Presence::Discovery* discovery = presence.started(**state);
    ASSERT_NE(discovery, nullptr);
    ASSERT_TRUE(discovery->announce("two-hosts-instance", 4567));
  }
  note(dir / "announced");
  ASSERT_TRUE(wait_for_file(dir / "withdraw"));
  (*presence.lock())->discovery->withdraw();
  // The process stays up after withdrawing, so the host leaves the other list because of the
  // withdrawal and not because its announcer exited.
  ASSERT_TRUE(wait_for_file(dir / "done"));
}

TEST(TwoHostsProbe, List) {
  if (env("PROBE_ROLE") != "list") GTEST_SKIP() << "run by DiscoverHosts only";
  const fs::path dir = env("PROBE_DIR");
  Managed managed;
  managed.presence = std::make_shared<desktop::Presence>();
  NoEvents events;
  Router router(shipped_table(), managed, events);
  // The router answers through a callback, which the promise turns into a plain return value. The
  // callback holds a reference to a local, which stays valid because get() blocks until the answer
  // is set.
  auto hosts = [&] {
    std::promise<Reply> answer;
    router.dispatch_text("discover_hosts", "{}", [&](Reply r) { answer.set_value(std::move(r)); });
    const Reply r = answer.get_future().get();
    return r ? r->text : "refused " + r.error().sentence();
  };
  // The listed id is the handle derived from the announced name, not the name itself, and the port
  // must match the 4567 given by the announcing probe.
  const std::string listed = R"({"listening":true,"hosts":[{"id":")" +
                             network::pairing::instance_handle("two-hosts-instance") +
                             R"(","at":{"host":")" + env("PROBE_ADDRESS") + R"(","port":4567}}]})";
  ASSERT_TRUE(wait_until([&] { return hosts() == listed; })) << hosts();
  note(dir / "seen");
  // An empty list with "listening" still true means the host went away while discovery kept
  // running.
  ASSERT_TRUE(wait_until([&] { return hosts() == R"({"listening":true,"hosts":[]})"; })) << hosts();
  note(dir / "gone");
}

// The driver's order is what gives each step its meaning: announced, seen, withdraw, gone, done.
// The lister starts only once the announcement is out, and the withdrawal waits until the host has
// been seen. A failed wait prints the log of the probe that was due to move.
TEST(DiscoverHosts, AHostAnnouncedInOneNamespaceIsListedInTheOtherUntilWithdrawn) {
  support::testing::TempFolder temp;
  TwoHosts hosts(TWO_HOSTS_SCRIPT, temp.path());
  // Status 77 marks a machine that refuses namespaces and skips the test; any other nonzero status
  // fails it.
  if (hosts.status == 77) GTEST_SKIP() << "network namespaces are refused here: " << hosts.said;
  ASSERT_EQ(hosts.status, 0) << hosts.said;
  const fs::path talk = temp.path() / "talk";
  fs::create_directories(talk);
  const pid_t announcer = spawn_probe(hosts, "A", "announce", "TwoHostsProbe.Announce", talk);
  ASSERT_TRUE(wait_for_file(talk / "announced")) << read_file(talk / "announce.log");
  const pid_t lister = spawn_probe(hosts, "B", "list", "TwoHostsProbe.List", talk,
                                  {"PROBE_ADDRESS=" + hosts.vars["ADDR_A"]});
  ASSERT_TRUE(wait_for_file(talk / "seen")) << read_file(talk / "list.log");
  note(talk / "withdraw");
  ASSERT_TRUE(wait_for_file(talk / "gone")) << read_file(talk / "list.log");
  // The announcer is still waiting for this file, so it has to be written before either probe is
  // reaped.
  note(talk / "done");
  EXPECT_EQ(reap(lister), 0) << read_file(talk / "list.log");
  EXPECT_EQ(reap(announcer), 0) << read_file(talk / "announce.log");
}

}  // namespace
}  // namespace parimonde::desktop::commands
