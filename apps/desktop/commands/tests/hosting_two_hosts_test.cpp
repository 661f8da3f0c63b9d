// The host's announcement across a real link: two network namespaces joined by a veth pair,
// each with its own system bus and Avahi daemon (network/testing/two_hosts.sh). This binary
// runs in each as a probe: one hosts a decision through the router and later stops it, the
// other lists what its own discovery hears until the host is there, then until it is gone.
#include <gtest/gtest.h>

#include "apps/desktop/commands/tests/routed.hpp"
#include "apps/desktop/core/presence.hpp"
#include "apps/desktop/gathering/gathered.hpp"
#include "apps/desktop/hosting/running.hpp"
#include "network/testing/two_hosts.hpp"
#include "support/testing/temp_folder.hpp"

namespace parimonde::desktop::commands {
namespace {

namespace fs = std::filesystem;
using namespace network::testing;

// Both probes rely on this one text: the host announces itself under it, and the lister derives
// the handle it expects from it.
constexpr const char* kInstallation = "two-hosts-hosting";

class HostProbe : public testing::Routed {};

TEST_F(HostProbe, Host) {
  // Without the role in the environment the probe ends here, so an ordinary run does not wait for
  // files that no driver writes.
  if (env("PROBE_ROLE") != "host") GTEST_SKIP() << "run by the two-hosts test only";
  const fs::path dir = env("PROBE_DIR");
  add_decision("dec-1", "Logos");
  state->hosting = std::make_shared<HostingSlot>();
  // The name, gathered state and presence are put in place first, because the router on the last
  // of these lines is built from them.
  managed.named =
      std::make_shared<desktop::Named>(std::nullopt, desktop::Instance{"Host", kInstallation});
  managed.gathered = std::make_shared<gathering::Gathered>();
  managed.presence = std::make_shared<desktop::Presence>();
  router = std::make_unique<Router>(shipped_table(), managed, events);
  const std::string started = call("start_hosting", R"({"decision":"dec-1"})");
  ASSERT_TRUE(started.starts_with("ok ")) << started;
  // The first three characters are "ok ", and the rest is the JSON answer.
  auto status = support::json::parse(started.substr(3));
  ASSERT_TRUE(status->root()["advertised"].get<bool>()) << started;
  // A JSON number dumps as bare digits, so the driver can hand this file's text on unchanged as
  // PROBE_PORT.
  note(dir / "announced", status->root()["port"].dump());
  ASSERT_TRUE(wait_for_file(dir / "stop"));
  const std::string stopped = call("stop_hosting", R"({"decision":"dec-1"})");
  ASSERT_TRUE(stopped.find(R"("advertised":false)") != std::string::npos) << stopped;
  note(dir / "stopped");
  // The process outlives its stop, so that the lister hears the announcement go because hosting
  // stopped and not because the process ended.
  ASSERT_TRUE(wait_for_file(dir / "done"));
}

TEST(HostingProbe, List) {
  if (env("PROBE_ROLE") != "list") GTEST_SKIP() << "run by the two-hosts test only";
  const fs::path dir = env("PROBE_DIR");
  desktop::Presence presence;
  // Flattens what is heard to "id@host:port;" for each host. No list and an empty list both give
  // an empty string.
  const auto hosts = [&] {
    std::string out;
    if (const auto found = presence.found())
      for (const auto& host : *found)
        out += host.id + "@" + host.at.host + ":" + std::to_string(host.at.port) + ";";
    return out;
  };
  const std::string listed = network::pairing::instance_handle(kInstallation) + "@" +
                             env("PROBE_ADDRESS") + ":" + env("PROBE_PORT") + ";";
  // The whole string is compared, so a second host or another port keeps this waiting until it
  // fails.
  ASSERT_TRUE(wait_until([&] { return hosts() == listed; })) << hosts();
  note(dir / "seen");
  ASSERT_TRUE(wait_until([&] { return hosts().empty(); })) << hosts();
  note(dir / "gone");
}

TEST(HostingTwoHosts, AnnouncedOnStartInOneNamespaceHeardInTheOtherGoneAfterTheLastStop) {
  support::testing::TempFolder temp;
  TwoHosts hosts(TWO_HOSTS_SCRIPT, temp.path());
  // Status 77 means that namespaces are refused and skips the test; any other status but 0 fails
  // it.
  if (hosts.status == 77) GTEST_SKIP() << "network namespaces are refused here: " << hosts.said;
  ASSERT_EQ(hosts.status, 0) << hosts.said;
  const fs::path talk = temp.path() / "talk";
  fs::create_directories(talk);
  const pid_t host = spawn_probe(hosts, "A", "host", "HostProbe.Host", talk);
  ASSERT_TRUE(wait_for_file(talk / "announced")) << read_file(talk / "host.log");
  // The lister can start only now, since the port it expects is read from the host's "announced"
  // file.
  const pid_t lister = spawn_probe(
      hosts, "B", "list", "HostingProbe.List", talk,
      {"PROBE_ADDRESS=" + hosts.vars["ADDR_A"], "PROBE_PORT=" + read_file(talk / "announced")});
  ASSERT_TRUE(wait_for_file(talk / "seen")) << read_file(talk / "list.log");
  note(talk / "stop");
  ASSERT_TRUE(wait_for_file(talk / "gone"))
      << read_file(talk / "list.log") << read_file(talk / "host.log");
  note(talk / "done");
  // An assertion that fails inside a probe reaches this test through the exit status, with the log
  // to explain it.
  EXPECT_EQ(reap(lister), 0) << read_file(talk / "list.log");
  EXPECT_EQ(reap(host), 0) << read_file(talk / "host.log");
}

}  // namespace
}  // namespace parimonde::desktop::commands
