// "discover_hosts" across a real link: two network namespaces joined by a veth pair, each
// with its own system bus and Avahi daemon (network/testing/two_hosts.sh). This binary runs
// in each as a probe: one announces through a presence list as hosting does, the other asks
// "discover_hosts" through the router until the host is listed, then until it is gone.
#include <gtest/gtest.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <future>
#include <map>
#include <sstream>
#include <thread>

#include "apps/desktop/commands/router.hpp"
#include "apps/desktop/core/presence.hpp"
#include "support/testing/temp_folder.hpp"

namespace parimonde::desktop::commands {
namespace {

namespace fs = std::filesystem;
using namespace std::chrono_literals;

constexpr auto kPatience = 30s;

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

TEST(TwoHostsProbe, Announce) {
  if (env("PROBE_ROLE") != "announce") GTEST_SKIP() << "run by DiscoverHosts only";
  const fs::path dir = env("PROBE_DIR");
  desktop::Presence presence;
  {
    auto state = presence.lock();
    ASSERT_TRUE(state);
    desktop::Presence::Discovery* discovery = presence.started(**state);
    ASSERT_NE(discovery, nullptr);
    ASSERT_TRUE(discovery->announce("two-hosts-instance", 4567));
  }
  note(dir / "announced");
  ASSERT_TRUE(wait_for_file(dir / "withdraw"));
  (*presence.lock())->discovery->withdraw();
  ASSERT_TRUE(wait_for_file(dir / "done"));
}

TEST(TwoHostsProbe, List) {
  if (env("PROBE_ROLE") != "list") GTEST_SKIP() << "run by DiscoverHosts only";
  const fs::path dir = env("PROBE_DIR");
  Managed managed;
  managed.presence = std::make_shared<desktop::Presence>();
  NoEvents events;
  Router router(shipped_table(), managed, events);
  auto hosts = [&] {
    std::promise<Reply> answer;
    router.dispatch_text("discover_hosts", "{}", [&](Reply r) { answer.set_value(std::move(r)); });
    const Reply r = answer.get_future().get();
    return r ? r->text : "refused " + r.error().sentence();
  };
  const std::string listed = R"({"listening":true,"hosts":[{"id":")" +
                             network::pairing::instance_handle("two-hosts-instance") +
                             R"(","at":{"host":")" + env("PROBE_ADDRESS") + R"(","port":4567}}]})";
  ASSERT_TRUE(wait_until([&] { return hosts() == listed; })) << hosts();
  note(dir / "seen");
  ASSERT_TRUE(wait_until([&] { return hosts() == R"({"listening":true,"hosts":[]})"; })) << hosts();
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
                  const fs::path& dir, const std::string& address = "") {
  const std::string self = fs::read_symlink("/proc/self/exe");
  const pid_t pid = fork();
  if (pid == 0) {
    const std::string filter =
        "--gtest_filter=TwoHostsProbe." + std::string(role == "announce" ? "Announce" : "List");
    const std::string log = (dir / (role + ".log")).string();
    const std::string vars[] = {"DBUS_SYSTEM_BUS_ADDRESS=" + bus, "PROBE_ROLE=" + role,
                                "PROBE_DIR=" + dir.string(), "PROBE_ADDRESS=" + address};
    freopen(log.c_str(), "w", stdout);
    freopen(log.c_str(), "a", stderr);
    execlp("ip", "ip", "netns", "exec", ns.c_str(), "env", vars[0].c_str(), vars[1].c_str(),
           vars[2].c_str(), vars[3].c_str(), self.c_str(), filter.c_str(),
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

TEST(DiscoverHosts, AHostAnnouncedInOneNamespaceIsListedInTheOtherUntilWithdrawn) {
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
  const pid_t announcer = spawn_probe(vars["NS_A"], vars["BUS_A"], "announce", talk);
  ASSERT_TRUE(wait_for_file(talk / "announced")) << read_file(talk / "announce.log");
  const pid_t lister = spawn_probe(vars["NS_B"], vars["BUS_B"], "list", talk, vars["ADDR_A"]);
  ASSERT_TRUE(wait_for_file(talk / "seen")) << read_file(talk / "list.log");
  note(talk / "withdraw");
  ASSERT_TRUE(wait_for_file(talk / "gone")) << read_file(talk / "list.log");
  note(talk / "done");
  EXPECT_EQ(reap(lister), 0) << read_file(talk / "list.log");
  EXPECT_EQ(reap(announcer), 0) << read_file(talk / "announce.log");
}

}  // namespace
}  // namespace parimonde::desktop::commands
