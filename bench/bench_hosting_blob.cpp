// A plain program printing a table: the largest blob a host hands out whole (142,606,336
// bytes) answered by the workspace's `Hosted` through the host server, over loopback, to the
// judge client in another process. The judge pairs, is confirmed and seated as the host's
// user would seat it, is handed the pair by "next", reads its holdings by "evidence", and
// then fetches the file: its sealed "blob" ask, the file read as the answer is written, the
// answer decoded, opened, decoded and hash-checked as it arrives. The time runs from that
// fetch to its checked bytes; beside it, the whole reply (its text made at once) asked of
// `Hosted` directly. Each process reports its peak resident memory over the transfer, in
// whole copies of the blob.
#include <sodium.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <cstdio>
#include <filesystem>
#include <future>
#include <string>
#include <thread>

// Asio needs <utility> first with GCC 12.
#include <utility>

#include <boost/asio/co_spawn.hpp>
#include <boost/asio/use_future.hpp>
#include <fmt/format.h>

#include "apps/desktop/hosting/hosted.hpp"
#include "bench/blob_hosting.hpp"
#include "bench/forked_judge.hpp"
#include "bench/hosted_workspace.hpp"
#include "bench/judge_pairing.hpp"
#include "network/host/runtime.hpp"
#include "network/host/served.hpp"
#include "network/join/join.hpp"

namespace {

namespace asio = boost::asio;
using namespace parimonde;
using namespace parimonde::network;
using comparators::Sense;
using comparators::serve::Ask;
using comparators::serve::Reply;

using bench::kBlob;
using bench::peak_mib;
static_assert(kBlob == desktop::hosting::kLargestWhole);

// The judge as the joining feature is: knocks, offers, awaits the admission, asks for a
// pair and its evidence, then fetches the file. "{seconds} {peak MiB}" or "failed: why".
asio::awaitable<std::string> judge(std::uint16_t port, std::string code) {
  join::Settings settings;
  settings.source = "127.0.0.9";
  auto pair = *join::client(settings);
  const std::string base = fmt::format("http://127.0.0.1:{}", port);
  const comparators::Judge me{"judge-blob", "Blob", comparators::JudgeKind::Program,
                              {Sense::Files}, 1};
  std::optional<join::Join> admitted;
  auto handed = co_await bench::handed_holding(pair, base, code, me, admitted);
  if (auto* failed = std::get_if<std::string>(&handed)) co_return *failed;
  const comparators::Lease lease = std::get<bench::Handed>(handed).lease;

  auto fetched = co_await bench::timed_fetch(*admitted, lease.id,
                                             std::get<bench::Handed>(handed).holding, kBlob);
  if (auto* failed = std::get_if<std::string>(&fetched)) co_return *failed;
  const double seconds = std::get<double>(fetched);
  std::string done = lease.id;
  (void)co_await admitted->give_up(std::move(done));
  co_return fmt::format("{:.3f} {:.1f}", seconds, peak_mib());
}

int judge_process(std::uint16_t port, std::string code, int report) {
  auto outcome = asio::co_spawn(host::Runtime::get().io(), judge(port, code), asio::use_future);
  const std::string line = outcome.get();
  (void)!::write(report, line.data(), line.size());
  return line.starts_with("failed") ? 1 : 0;
}

}  // namespace

int main() {
  const std::filesystem::path folder =
      std::filesystem::temp_directory_path() / fmt::format("parimonde-bench-hosting-{}", ::getpid());
  std::filesystem::create_directories(folder);
  const std::string blob = (folder / "blob.bin").string();
  (void)bench::write_blob(blob);
  const auto forked = bench::fork_judge(judge_process);
  if (!forked) return 1;

  const auto run = bench::host_for(*forked, folder, blob);
  if (!run) return 1;
  const auto& hosted = run->hosted;
  const double host_peak = peak_mib();  // before the workspace's answer below is made whole
  // The workspace's own part: the same answer asked of `Hosted` directly, with no network.
  const comparators::Judge local{"judge-local", "Local", comparators::JudgeKind::Program,
                                 {Sense::Files}, 1};
  const host::Asker asker{local.id, "dec-1"};
  (void)hosted->answer(Ask{Ask::Join{"dec-1", local, "", std::nullopt}}, asker);
  const Reply handed = hosted->answer(Ask{Ask::Next{"dec-1", local.id, local.senses}}, asker);
  double answered = -1;
  if (const auto* comparison = std::get_if<Reply::Comparison>(&handed.kind)) {
    const auto t0 = std::chrono::steady_clock::now();
    const Reply blob = hosted->answer(Ask{Ask::Blob{comparison->lease.id, run->hash}}, asker);
    answered = std::chrono::duration<double>(std::chrono::steady_clock::now() - t0).count();
    if (!std::holds_alternative<Reply::Blob>(blob.kind)) answered = -1;
  }
  std::filesystem::remove_all(folder);
  double seconds = 0, judge_peak = 0;
  if (std::sscanf(run->said.c_str(), "%lf %lf", &seconds, &judge_peak) != 2) {
    fmt::print(stderr, "the judge {}\n", run->said.empty() ? "said nothing" : run->said);
    return 1;
  }
  const double mib = static_cast<double>(kBlob) / (1 << 20);
  fmt::print(
      "| blob bytes | seconds, fetch to checked bytes | MiB/s | seconds, the workspace's whole "
      "reply alone | host peak MiB (copies) | judge client peak MiB (copies) |\n");
  fmt::print("|---|---|---|---|---|---|\n");
  fmt::print("| {} | {:.3f} | {:.0f} | {:.3f} | {:.0f} ({:.1f}) | {:.0f} ({:.1f}) |\n", kBlob,
             seconds, mib / seconds, answered, host_peak, host_peak / mib, judge_peak,
             judge_peak / mib);
  return 0;
}
