// Announcing and listing across a real link: two network namespaces joined by a veth pair,
// each with its own system bus and Avahi daemon (network/testing/two_hosts.sh). The test
// runs this same binary inside each namespace as a probe, one announcing and one listing,
// and they meet only through multicast DNS on the link.
#include "network/pairing/discovery.hpp"

#include <gtest/gtest.h>

#include <filesystem>
#include <optional>
#include <string>

#include "network/testing/two_hosts.hpp"
#include "support/testing/temp_folder.hpp"

namespace parimonde::network::pairing {
namespace {

namespace fs = std::filesystem;
using namespace network::testing;

// The two probes. They run only when the test below starts them inside a namespace.
TEST(TwoHostsProbe, Announce) {
  if (env("PROBE_ROLE") != "announce") GTEST_SKIP() << "run by TwoHosts only";
  const fs::path dir = env("PROBE_DIR");
  auto d = Discovery::start();
  ASSERT_TRUE(d.has_value()) << d.error().message();
  ASSERT_TRUE(d->announce("two-hosts-instance", 4567));
  note(dir / "announced");
  ASSERT_TRUE(wait_for_file(dir / "withdraw"));
  d->withdraw();
  note(dir / "withdrawn");
  ASSERT_TRUE(wait_for_file(dir / "done"));
}

TEST(TwoHostsProbe, List) {
  if (env("PROBE_ROLE") != "list") GTEST_SKIP() << "run by TwoHosts only";
  const fs::path dir = env("PROBE_DIR");
  auto d = Discovery::start();
  ASSERT_TRUE(d.has_value()) << d.error().message();
  ASSERT_TRUE(d->browse().has_value());
  const std::string handle = instance_handle("two-hosts-instance");
  auto listed = [&]() -> std::optional<Discovered> {
    for (const auto& h : d->found())
      if (h.id == handle) return h;
    return std::nullopt;
  };
  ASSERT_TRUE(wait_until([&] { return listed().has_value(); }))
      << "the announced host was never listed";
  const auto seen = listed();
  ASSERT_TRUE(seen.has_value()) << "the announced host was listed, then gone at once";
  note(dir / "seen", seen->at.host + " " + std::to_string(seen->at.port));
  ASSERT_TRUE(wait_until([&] { return !listed().has_value(); }))
      << "the withdrawn host stayed listed";
  note(dir / "gone");
}

TEST(TwoHosts, AHostAnnouncedInOneIsListedInTheOtherUntilWithdrawn) {
  support::testing::TempFolder temp;
  TwoHosts hosts(TWO_HOSTS_SCRIPT, temp.path());
  if (hosts.status == 77) GTEST_SKIP() << "network namespaces are refused here: " << hosts.said;
  ASSERT_EQ(hosts.status, 0) << hosts.said;

  const fs::path talk = temp.path() / "talk";
  fs::create_directories(talk);
  const pid_t announcer = spawn_probe(hosts, "A", "announce", "TwoHostsProbe.Announce", talk);
  ASSERT_TRUE(wait_for_file(talk / "announced")) << read_file(talk / "announce.log");
  const pid_t lister = spawn_probe(hosts, "B", "list", "TwoHostsProbe.List", talk);
  ASSERT_TRUE(wait_for_file(talk / "seen")) << read_file(talk / "list.log");
  EXPECT_EQ(read_file(talk / "seen"), hosts.vars["ADDR_A"] + " 4567");

  note(talk / "withdraw");
  ASSERT_TRUE(wait_for_file(talk / "gone")) << read_file(talk / "list.log");
  note(talk / "done");
  EXPECT_EQ(reap(lister), 0) << read_file(talk / "list.log");
  EXPECT_EQ(reap(announcer), 0) << read_file(talk / "announce.log");
}

}  // namespace
}  // namespace parimonde::network::pairing
