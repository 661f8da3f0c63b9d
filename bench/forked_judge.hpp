// The judging side of the two-process benchmarks, forked before any thread starts (a fork
// of a threaded process keeps only the forking thread), told the host's port and codeword
// through a pipe once the host listens.
#pragma once

#include <sys/types.h>
#include <unistd.h>

#include <cstdint>
#include <cstdio>
#include <optional>
#include <string>
#include <string_view>

#include <fmt/format.h>

namespace parimonde::bench {

struct ForkedJudge {
  pid_t child;
  int ready;   // the host writes "{port} {code}\n" here
  int report;  // the judging side's one line comes back here
};

// Forks; the child waits for the host's line, runs `judging(port, code, report)` and exits
// with what it gives back.
template <class Judging>
std::optional<ForkedJudge> fork_judge(Judging judging) {
  int ready[2], report[2];
  if (::pipe(ready) != 0 || ::pipe(report) != 0) return std::nullopt;
  const pid_t child = ::fork();
  if (child == 0) {
    char line[64] = {};
    if (::read(ready[0], line, sizeof line - 1) <= 0) _exit(1);
    unsigned port = 0;
    char code[8] = {};
    std::sscanf(line, "%u %6s", &port, code);
    _exit(judging(static_cast<std::uint16_t>(port), std::string(code), report[1]));
  }
  return ForkedJudge{child, ready[1], report[0]};
}

inline void tell_judge(const ForkedJudge& judge, std::uint16_t port, std::string_view code) {
  const std::string line = fmt::format("{} {}\n", port, code);
  (void)!::write(judge.ready, line.data(), line.size());
}

}  // namespace parimonde::bench
