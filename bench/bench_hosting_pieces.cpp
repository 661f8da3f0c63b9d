// A plain program printing a table: a 1 GiB file, too large to send whole, fetched to disk
// in pieces by a judge in another process from the workspace's `Hosted` through the host
// server over loopback, as opening received material does. The judge pairs, is confirmed
// and seated as the host's user would seat it, is handed the pair by "next" and reads its
// holdings by "evidence"; the time runs from the "pieces" ask (which makes the host cut the
// file the first time) to the checked file under its final name, through every "piece" ask,
// each piece written at its offset, the flush to disk and the whole-file hash. Each process
// reports its peak resident memory; the judge's should be far below one copy of the file.
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <cstdio>
#include <filesystem>
#include <string>

// Asio needs <utility> first with GCC 12.
#include <utility>

#include <boost/asio/co_spawn.hpp>
#include <boost/asio/use_future.hpp>
#include <fmt/format.h>

#include "apps/desktop/hosting/hosted.hpp"
#include "apps/desktop/joining/download.hpp"
#include "bench/blob_hosting.hpp"
#include "bench/forked_judge.hpp"
#include "bench/hosted_workspace.hpp"
#include "bench/judge_pairing.hpp"
#include "network/host/runtime.hpp"
#include "network/host/served.hpp"
#include "network/join/join.hpp"

namespace {

namespace asio = boost::asio;
namespace fs = std::filesystem;
using namespace parimonde;
using namespace parimonde::network;
using bench::peak_mib;

constexpr std::uint64_t kFile = std::uint64_t{1} << 30;

fs::path folder_of(pid_t host) {
  return fs::temp_directory_path() / fmt::format("parimonde-bench-pieces-{}", host);
}

// "{seconds} {bytes} {peak MiB}" or "failed: why".
std::string judge(std::uint16_t port, const std::string& code, const fs::path& target) {
  join::Settings settings;
  settings.source = "127.0.0.9";
  auto pair = *join::client(settings);
  const std::string base = fmt::format("http://127.0.0.1:{}", port);
  const comparators::Judge me{"judge-pieces", "Pieces", comparators::JudgeKind::Program,
                              {comparators::Sense::Files}, 1};
  std::optional<join::Join> admitted;
  auto handed = asio::co_spawn(host::Runtime::get().io(),
                               bench::handed_holding(pair, base, code, me, admitted),
                               asio::use_future)
                    .get();
  if (auto* failed = std::get_if<std::string>(&handed)) return *failed;
  const auto& [lease, holding] = std::get<bench::Handed>(handed);

  desktop::joining::Joining joining;
  const auto t0 = std::chrono::steady_clock::now();
  const auto fetched = desktop::joining::fetch_to_disk(joining, *admitted, holding, lease.id,
                                                       target, joining.session.load());
  const double seconds =
      std::chrono::duration<double>(std::chrono::steady_clock::now() - t0).count();
  if (!fetched) return "failed: " + fetched.error().message();
  std::error_code failed;
  const std::uint64_t size = fs::file_size(target, failed);
  if (failed || size != kFile) return std::string("failed: not the whole file");
  return fmt::format("{:.3f} {} {:.1f}", seconds, size, peak_mib());
}

int judge_process(std::uint16_t port, std::string code, int report) {
  const std::string line = judge(port, code, folder_of(::getppid()) / "fetched.bin");
  (void)!::write(report, line.data(), line.size());
  return line.starts_with("failed") ? 1 : 0;
}

}  // namespace

int main() {
  const fs::path folder = folder_of(::getpid());
  fs::create_directories(folder);
  const std::string file = (folder / "large.bin").string();
  (void)bench::write_blob(file, kFile);
  const auto forked = bench::fork_judge(judge_process);
  if (!forked) return 1;

  const auto hosted = bench::host_for(*forked, folder, file);
  fs::remove_all(folder);
  if (!hosted) return 1;
  double seconds = 0, judge_peak = 0;
  unsigned long long bytes = 0;
  if (std::sscanf(hosted->said.c_str(), "%lf %llu %lf", &seconds, &bytes, &judge_peak) != 3) {
    fmt::print(stderr, "the judge {}\n", hosted->said.empty() ? "said nothing" : hosted->said);
    return 1;
  }
  const double mib = static_cast<double>(bytes) / (1 << 20);
  fmt::print("| file bytes | seconds, pieces ask to checked file | MiB/s | host peak MiB | "
             "judge peak MiB |\n");
  fmt::print("|---|---|---|---|---|\n");
  fmt::print("| {} | {:.3f} | {:.0f} | {:.0f} | {:.0f} |\n", bytes, seconds, mib / seconds,
             peak_mib(), judge_peak);
  return 0;
}
