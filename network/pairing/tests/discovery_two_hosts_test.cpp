// Announcing and listing across a real link: two network namespaces joined by a veth pair,
// each with its own system bus and Avahi daemon (network/testing/two_hosts.sh). The test
// runs this same binary inside each namespace as a probe, one announcing and one listing,
// and they meet only through multicast DNS on the link.
#include "network/pairing/discovery.hpp"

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

#include "support/testing/temp_folder.hpp"

namespace parimonde::network::pairing {
namespace {

namespace fs = std::filesystem;
using namespace std::chrono_literals;

constexpr auto kPatience = 30s;

bool wait_for_file(const fs::path& p, std::chrono::seconds limit = kPatience) {
  const auto until = std::chrono::steady_clock::now() + limit;
  while (!fs::exists(p)) {
    if (std::chrono::steady_clock::now() > until) return false;
    std::this_thread::sleep_for(20ms);
  }
  return true;
}

std::string read_file(const fs::path& p) {
  std::ifstream in(p);
  std::stringstream s;
  s << in.rdbuf();
  return s.str();
}

// Written under another name and renamed, so a reader that waits for the file never reads
// it half written.
void touch(const fs::path& p, const std::string& text = "") {
  const fs::path part = p.string() + ".part";
  std::ofstream(part) << text;
  fs::rename(part, p);
}

const char* env(const char* name) {
  const char* v = std::getenv(name);
  return v ? v : "";
}

// The two probes. They run only when the test below starts them inside a namespace.
TEST(TwoHostsProbe, Announce) {
  if (std::string(env("PROBE_ROLE")) != "announce") GTEST_SKIP() << "run by TwoHosts only";
  const fs::path dir = env("PROBE_DIR");
  auto d = Discovery::start();
  ASSERT_TRUE(d.has_value()) << d.error().message();
  ASSERT_TRUE(d->announce("two-hosts-instance", 4567));
  touch(dir / "announced");
  ASSERT_TRUE(wait_for_file(dir / "withdraw"));
  d->withdraw();
  touch(dir / "withdrawn");
  ASSERT_TRUE(wait_for_file(dir / "done"));
}

TEST(TwoHostsProbe, List) {
  if (std::string(env("PROBE_ROLE")) != "list") GTEST_SKIP() << "run by TwoHosts only";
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
  auto until = std::chrono::steady_clock::now() + kPatience;
  while (!listed() && std::chrono::steady_clock::now() < until) std::this_thread::sleep_for(50ms);
  auto seen = listed();
  ASSERT_TRUE(seen.has_value()) << "the announced host was never listed";
  touch(dir / "seen", seen->at.host + " " + std::to_string(seen->at.port));
  until = std::chrono::steady_clock::now() + kPatience;
  while (listed() && std::chrono::steady_clock::now() < until) std::this_thread::sleep_for(50ms);
  ASSERT_FALSE(listed().has_value()) << "the withdrawn host stayed listed";
  touch(dir / "gone");
}

// Runs `command` through the shell and answers its standard output and exit status.
std::pair<std::string, int> run(const std::string& command) {
  std::string out;
  FILE* p = popen(command.c_str(), "r");
  if (!p) return {"", -1};
  char buffer[4096];
  while (std::size_t n = fread(buffer, 1, sizeof buffer, p)) out.append(buffer, n);
  const int status = pclose(p);
  return {out, WIFEXITED(status) ? WEXITSTATUS(status) : -1};
}

std::map<std::string, std::string> assignments(const std::string& text) {
  std::map<std::string, std::string> out;
  std::istringstream lines(text);
  for (std::string line; std::getline(lines, line);)
    if (auto eq = line.find('='); eq != std::string::npos) out[line.substr(0, eq)] = line.substr(eq + 1);
  return out;
}

pid_t spawn_probe(const std::string& ns, const std::string& bus, const std::string& role, const fs::path& dir) {
  const std::string self = fs::read_symlink("/proc/self/exe");
  const pid_t pid = fork();
  if (pid == 0) {
    const std::string filter = "--gtest_filter=TwoHostsProbe." + std::string(role == "announce" ? "Announce" : "List");
    const std::string log = (dir / (role + ".log")).string();
    const std::string bus_env = "DBUS_SYSTEM_BUS_ADDRESS=" + bus;
    const std::string role_env = "PROBE_ROLE=" + role;
    const std::string dir_env = "PROBE_DIR=" + dir.string();
    freopen(log.c_str(), "w", stdout);
    freopen(log.c_str(), "a", stderr);
    execlp("ip", "ip", "netns", "exec", ns.c_str(), "env", bus_env.c_str(), role_env.c_str(), dir_env.c_str(),
           self.c_str(), filter.c_str(), static_cast<char*>(nullptr));
    _exit(127);
  }
  return pid;
}

int reap(pid_t pid) {
  int status = 0;
  waitpid(pid, &status, 0);
  return WIFEXITED(status) ? WEXITSTATUS(status) : -1;
}

TEST(TwoHosts, AHostAnnouncedInOneIsListedInTheOtherUntilWithdrawn) {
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
  auto vars = assignments(up);

  const fs::path talk = dir / "talk";
  fs::create_directories(talk);
  const pid_t announcer = spawn_probe(vars["NS_A"], vars["BUS_A"], "announce", talk);
  ASSERT_TRUE(wait_for_file(talk / "announced")) << read_file(talk / "announce.log");
  const pid_t lister = spawn_probe(vars["NS_B"], vars["BUS_B"], "list", talk);
  ASSERT_TRUE(wait_for_file(talk / "seen")) << read_file(talk / "list.log");
  EXPECT_EQ(read_file(talk / "seen"), vars["ADDR_A"] + " 4567");

  touch(talk / "withdraw");
  ASSERT_TRUE(wait_for_file(talk / "gone")) << read_file(talk / "list.log");
  touch(talk / "done");
  EXPECT_EQ(reap(lister), 0) << read_file(talk / "list.log");
  EXPECT_EQ(reap(announcer), 0) << read_file(talk / "announce.log");
}

}  // namespace
}  // namespace parimonde::network::pairing
