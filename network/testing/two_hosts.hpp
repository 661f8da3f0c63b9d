// For the tests that run across two_hosts.sh's two network namespaces: the namespaces made
// and removed, this same test binary started inside one of them as a probe with a filter
// and its own variables, and the files the probes signal each other with. Every wait is
// bounded.
#pragma once

#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <map>
#include <sstream>
#include <string>
#include <thread>
#include <utility>
#include <vector>

namespace parimonde::network::testing {

inline constexpr std::chrono::seconds kPatience{30};

template <class Done>
bool wait_until(Done done) {
  for (const auto until = std::chrono::steady_clock::now() + kPatience; !done();
       std::this_thread::sleep_for(std::chrono::milliseconds(20)))
    if (std::chrono::steady_clock::now() > until) return false;
  return true;
}

inline bool wait_for_file(const std::filesystem::path& p) {
  return wait_until([&] { return std::filesystem::exists(p); });
}

inline std::string read_file(const std::filesystem::path& p) {
  std::ifstream in(p);
  std::stringstream s;
  s << in.rdbuf();
  return s.str();
}

// Renamed into place, so the side that waits for it never reads it half written.
inline void note(const std::filesystem::path& p, const std::string& text = "") {
  std::ofstream(p.string() + ".part") << text;
  std::filesystem::rename(p.string() + ".part", p);
}

inline std::string env(const char* name) {
  const char* v = std::getenv(name);
  return v ? v : "";
}

// A shell command's output and exit status.
inline std::pair<std::string, int> run(const std::string& command) {
  std::string out;
  FILE* p = popen(command.c_str(), "r");
  if (!p) return {"", -1};
  char buffer[4096];
  while (std::size_t n = fread(buffer, 1, sizeof buffer, p)) out.append(buffer, n);
  const int status = pclose(p);
  return {out, WIFEXITED(status) ? WEXITSTATUS(status) : -1};
}

// Both namespaces with their daemons, for as long as it lives. `status` is the script's:
// 0 when up, 77 where namespaces are refused (`said` then says why).
class TwoHosts {
 public:
  TwoHosts(std::string script, const std::filesystem::path& dir)
      : script_(std::move(script)), dir_(dir) {
    std::tie(said, status) = run(script_ + " up " + dir_.string() + " 2>&1");
    std::istringstream lines(said);
    for (std::string line; std::getline(lines, line);)
      if (auto eq = line.find('='); eq != std::string::npos)
        vars[line.substr(0, eq)] = line.substr(eq + 1);
  }
  ~TwoHosts() { (void)run(script_ + " down " + dir_.string() + " 2>&1"); }
  TwoHosts(const TwoHosts&) = delete;
  TwoHosts& operator=(const TwoHosts&) = delete;

  std::string said;
  int status = -1;
  std::map<std::string, std::string> vars;  // NS_A, NS_B, ADDR_A, ADDR_B, BUS_A, BUS_B

 private:
  std::string script_;
  std::filesystem::path dir_;
};

// This binary inside namespace `ns` on its system bus `bus`, running the tests of `filter`
// with `vars` ("NAME=value") set, its output in `log`.
inline pid_t spawn_probe(const std::string& ns, const std::string& bus, const std::string& filter,
                         const std::filesystem::path& log, std::vector<std::string> vars) {
  const std::string self = std::filesystem::read_symlink("/proc/self/exe");
  vars.insert(vars.begin(), "DBUS_SYSTEM_BUS_ADDRESS=" + bus);
  std::vector<std::string> argv = {"ip", "netns", "exec", ns, "env"};
  argv.insert(argv.end(), vars.begin(), vars.end());
  argv.push_back(self);
  argv.push_back("--gtest_filter=" + filter);
  const pid_t pid = fork();
  if (pid == 0) {
    std::vector<char*> args;
    for (auto& a : argv) args.push_back(a.data());
    args.push_back(nullptr);
    if (!freopen(log.c_str(), "w", stdout) || !freopen(log.c_str(), "a", stderr)) _exit(126);
    execvp("ip", args.data());
    _exit(127);
  }
  return pid;
}

// This binary as the probe `role` on `side` ("A" or "B") of `hosts`, running `filter`, told
// its role and the folder `talk` it signals through (PROBE_ROLE, PROBE_DIR) beside `vars`; its
// output in talk/{role}.log.
inline pid_t spawn_probe(TwoHosts& hosts, const std::string& side, const std::string& role,
                         const std::string& filter, const std::filesystem::path& talk,
                         std::vector<std::string> vars = {}) {
  vars.push_back("PROBE_ROLE=" + role);
  vars.push_back("PROBE_DIR=" + talk.string());
  return spawn_probe(hosts.vars["NS_" + side], hosts.vars["BUS_" + side], filter,
                     talk / (role + ".log"), std::move(vars));
}

// The probe's exit status once it has ended.
inline int reap(pid_t pid) {
  int status = 0;
  waitpid(pid, &status, 0);
  return WIFEXITED(status) ? WEXITSTATUS(status) : -1;
}

}  // namespace parimonde::network::testing
