// The host's announcement across a real link: two network namespaces joined by a veth pair,
// each with its own system bus and Avahi daemon (network/testing/two_hosts.sh). This binary
// runs in each as a probe: one hosts a decision through the router and later stops it, the
// other lists what its own discovery hears until the host is there, then until it is gone.
#include <gtest/gtest.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <map>
#include <sstream>
#include <thread>

#include "apps/desktop/commands/tests/routed.hpp"
#include "apps/desktop/core/presence.hpp"
#include "apps/desktop/gathering/gathered.hpp"
#include "apps/desktop/hosting/running.hpp"
#include "support/testing/temp_folder.hpp"

namespace parimonde::desktop::commands {
namespace {

namespace fs = std::filesystem;
using namespace std::chrono_literals;

constexpr auto kPatience = 30s;
constexpr const char* kInstallation = "two-hosts-hosting";

template <class Done>
bool wait_until(Done done) {
  for (const auto until = std::chrono::steady_clock::now() + kPatience; !done();
       std::this_thread::sleep_for(20ms))
    if (std::chrono::steady_clock::now() > until) return false;
  return true;
}

bool wait_for_file(const fs::path& p) {
  return wait_until([&] { return fs::exists(p); });
}

std::string read_file(const fs::path& p) {
  std::ifstream in(p);
  std::stringstream s;
  s << in.rdbuf();
  return s.str();
}

// Renamed into place, so the side that waits for it never reads it half written.
void note(const fs::path& p, const std::string& text = "") {
  std::ofstream(p.string() + ".part") << text;
  fs::rename(p.string() + ".part", p);
}

std::string env(const char* name) {
  const char* v = std::getenv(name);
  return v ? v : "";
}

class HostProbe : public testing::Routed {};

TEST_F(HostProbe, Host) {
  if (env("PROBE_ROLE") != "host") GTEST_SKIP() << "run by the two-hosts test only";
  const fs::path dir = env("PROBE_DIR");
  add_decision("dec-1", "Logos");
  state->hosting = std::make_shared<HostingSlot>();
  managed.named = std::make_shared<desktop::Named>(std::nullopt, desktop::Instance{"Host", kInstallation});
  managed.gathered = std::make_shared<gathering::Gathered>();
  managed.presence = std::make_shared<desktop::Presence>();
  router = std::make_unique<Router>(shipped_table(), managed, events);
  const std::string started = call("start_hosting", R"({"decision":"dec-1"})");
  ASSERT_TRUE(started.starts_with("ok ")) << started;
  auto status = support::json::parse(started.substr(3));
  ASSERT_TRUE(status->root()["advertised"].get<bool>()) << started;
  note(dir / "announced", status->root()["port"].dump());
  ASSERT_TRUE(wait_for_file(dir / "stop"));
  const std::string stopped = call("stop_hosting", R"({"decision":"dec-1"})");
  ASSERT_TRUE(stopped.find(R"("advertised":false)") != std::string::npos) << stopped;
  note(dir / "stopped");
  ASSERT_TRUE(wait_for_file(dir / "done"));
}

TEST(TwoHostsProbe, List) {
  if (env("PROBE_ROLE") != "list") GTEST_SKIP() << "run by the two-hosts test only";
  const fs::path dir = env("PROBE_DIR");
  desktop::Presence presence;
  const auto hosts = [&] {
    std::string out;
    if (const auto found = presence.found())
      for (const auto& host : *found)
        out += host.id + "@" + host.at.host + ":" + std::to_string(host.at.port) + ";";
    return out;
  };
  const std::string listed = network::pairing::instance_handle(kInstallation) + "@" +
                             env("PROBE_ADDRESS") + ":" + env("PROBE_PORT") + ";";
  ASSERT_TRUE(wait_until([&] { return hosts() == listed; })) << hosts();
  note(dir / "seen");
  ASSERT_TRUE(wait_until([&] { return hosts().empty(); })) << hosts();
  note(dir / "gone");
}

std::pair<std::string, int> run(const std::string& command) {
  std::string out;
  FILE* p = popen(command.c_str(), "r");
  if (!p) return {"", -1};
  char buffer[4096];
  while (std::size_t n = fread(buffer, 1, sizeof buffer, p)) out.append(buffer, n);
  const int status = pclose(p);
  return {out, WIFEXITED(status) ? WEXITSTATUS(status) : -1};
}

pid_t spawn_probe(const std::string& ns, const std::string& bus, const std::string& role,
                  const fs::path& dir, const std::string& address = "",
                  const std::string& port = "") {
  const std::string self = fs::read_symlink("/proc/self/exe");
  const pid_t pid = fork();
  if (pid == 0) {
    const std::string filter =
        role == "host" ? "--gtest_filter=HostProbe.Host" : "--gtest_filter=TwoHostsProbe.List";
    const std::string log = (dir / (role + ".log")).string();
    const std::string vars[] = {"DBUS_SYSTEM_BUS_ADDRESS=" + bus, "PROBE_ROLE=" + role,
                                "PROBE_DIR=" + dir.string(), "PROBE_ADDRESS=" + address,
                                "PROBE_PORT=" + port};
    freopen(log.c_str(), "w", stdout);
    freopen(log.c_str(), "a", stderr);
    execlp("ip", "ip", "netns", "exec", ns.c_str(), "env", vars[0].c_str(), vars[1].c_str(),
           vars[2].c_str(), vars[3].c_str(), vars[4].c_str(), self.c_str(), filter.c_str(),
           static_cast<char*>(nullptr));
    _exit(127);
  }
  return pid;
}

int reap(pid_t pid) {
  int status = 0;
  waitpid(pid, &status, 0);
  return WIFEXITED(status) ? WEXITSTATUS(status) : -1;
}

TEST(HostingTwoHosts, AnnouncedOnStartInOneNamespaceHeardInTheOtherGoneAfterTheLastStop) {
  support::testing::TempFolder temp;
  const fs::path dir = temp.path();
  const std::string script = TWO_HOSTS_SCRIPT;
  auto [up, status] = run(script + " up " + dir.string() + " 2>&1");
  if (status == 77) GTEST_SKIP() << "network namespaces are refused here: " << up;
  ASSERT_EQ(status, 0) << up;
  struct Down {
    std::string command;
    ~Down() { (void)run(command); }
  } down{script + " down " + dir.string() + " 2>&1"};
  std::map<std::string, std::string> vars;
  std::istringstream lines(up);
  for (std::string line; std::getline(lines, line);)
    if (auto eq = line.find('='); eq != std::string::npos)
      vars[line.substr(0, eq)] = line.substr(eq + 1);

  const fs::path talk = dir / "talk";
  fs::create_directories(talk);
  const pid_t host = spawn_probe(vars["NS_A"], vars["BUS_A"], "host", talk);
  ASSERT_TRUE(wait_for_file(talk / "announced")) << read_file(talk / "host.log");
  const pid_t lister = spawn_probe(vars["NS_B"], vars["BUS_B"], "list", talk, vars["ADDR_A"],
                                   read_file(talk / "announced"));
  ASSERT_TRUE(wait_for_file(talk / "seen")) << read_file(talk / "list.log");
  note(talk / "stop");
  ASSERT_TRUE(wait_for_file(talk / "gone")) << read_file(talk / "list.log")
                                            << read_file(talk / "host.log");
  note(talk / "done");
  EXPECT_EQ(reap(lister), 0) << read_file(talk / "list.log");
  EXPECT_EQ(reap(host), 0) << read_file(talk / "host.log");
}

}  // namespace
}  // namespace parimonde::desktop::commands
