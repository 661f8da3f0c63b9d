// A plain program printing a table: the largest blob a host hands out (142,606,336 bytes)
// read from its file, base64-encoded, sealed and sent over loopback, and received by the
// judge client in another process: its sealed ask, the answer read into one buffer, opened,
// decoded and hash-checked (`Join::fetch_preferring_peers` with no other machine). The time
// runs from the judge's ask to its checked bytes, beside the judge's own processor time in
// it; each process reports its peak resident memory, in whole copies of the blob.
#include <sys/resource.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <cstdio>
#include <cstring>
#include <fstream>
#include <future>
#include <string>
#include <thread>

// Asio needs <utility> first with GCC 12.
#include <utility>

#include <fmt/format.h>
#include <boost/asio/co_spawn.hpp>
#include <boost/asio/use_future.hpp>

#include "bench/blob_hosting.hpp"
#include "bench/judge_pairing.hpp"
#include "network/host/runtime.hpp"
#include "network/host/served.hpp"
#include "network/host/testing/confirm.hpp"
#include "network/join/join.hpp"
#include "network/pairing/base64.hpp"
#include "network/pairing/crypto.hpp"

namespace {

namespace asio = boost::asio;
using namespace parimonde;
using namespace parimonde::network;
using comparators::serve::Ask;
using comparators::serve::Reply;

using bench::kBlob;
using bench::peak_mib;

// User and system time of this process so far.
double cpu_seconds() {
  rusage usage{};
  ::getrusage(RUSAGE_SELF, &usage);
  const auto s = [](const timeval& t) { return static_cast<double>(t.tv_sec) + t.tv_usec / 1e6; };
  return s(usage.ru_utime) + s(usage.ru_stime);
}

// The judge as the joining feature is: knocks, offers, awaits the admission, then fetches
// the blob. "{seconds} {peak MiB}" or "failed: why".
asio::awaitable<std::string> judge(std::uint16_t port, std::string code, std::string hash) {
  join::Settings settings;
  settings.source = "127.0.0.9";
  auto pair = *join::client(settings);
  const std::string base = fmt::format("http://127.0.0.1:{}", port);
  const comparators::Judge me{
      "judge-blob", "Blob", comparators::JudgeKind::Program, {comparators::Sense::Files}, 1};
  std::optional<join::Join> admitted;
  if (auto failed = co_await bench::pair_judge(pair, base, code, me, admitted); !failed.empty())
    co_return failed;

  const double cpu0 = cpu_seconds();
  const comparators::serve::Holding holding{hash, kBlob, "blob.bin", comparators::Sense::Files};
  const std::string lease = "lease-1";  // named: GCC 12 and literals as coroutine arguments
  auto fetched = co_await bench::timed_fetch(*admitted, lease, holding, kBlob);
  if (auto* failed = std::get_if<std::string>(&fetched)) co_return *failed;
  const double seconds = std::get<double>(fetched);
  co_return fmt::format("{:.3f} {:.3f} {:.1f}", seconds, cpu_seconds() - cpu0, peak_mib());
}

}  // namespace

int main() {
  const auto said =
      bench::host_and_judge([](std::uint16_t port, std::string code, std::string hash) {
        return asio::co_spawn(host::Runtime::get().io(), judge(port, code, hash), asio::use_future)
            .get();
      });
  double seconds = 0, judge_cpu = 0, judge_peak = 0;
  if (!said || std::sscanf(said->c_str(), "%lf %lf %lf", &seconds, &judge_cpu, &judge_peak) != 3) {
    fmt::print(stderr, "the judge {}\n", said.value_or("said nothing"));
    return 1;
  }
  const double mib = static_cast<double>(kBlob) / (1 << 20);
  fmt::print(
      "| blob bytes | seconds, ask to checked bytes | judge client CPU seconds | host peak MiB "
      "(copies) | judge client peak MiB (copies) |\n");
  fmt::print("|---|---|---|---|---|\n");
  fmt::print("| {} | {:.3f} | {:.3f} | {:.0f} ({:.1f}) | {:.0f} ({:.1f}) |\n", kBlob, seconds,
             judge_cpu, peak_mib(), peak_mib() / mib, judge_peak, judge_peak / mib);
  return 0;
}
