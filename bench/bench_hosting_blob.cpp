// A plain program printing a table: the largest blob a host hands out whole (142,606,336
// bytes) answered by the workspace's `Hosted` through the host server, over loopback, to the
// judge client in another process. The judge pairs, is confirmed and seated as the host's
// user would seat it, is handed the pair by "next", reads its holdings by "evidence", and
// then fetches the file: its sealed "blob" ask, the answer read, opened, decoded and
// hash-checked. The time runs from that fetch to its checked bytes; each process reports
// its peak resident memory, in whole copies of the blob.
#include <sodium.h>
#include <sys/resource.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <cstdio>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <future>
#include <string>
#include <thread>

// Asio needs <utility> first with GCC 12.
#include <utility>

#include <boost/asio/co_spawn.hpp>
#include <boost/asio/use_future.hpp>
#include <fmt/format.h>

#include "apps/desktop/hosting/hosted.hpp"
#include "apps/desktop/importing/content_hash.hpp"
#include "bench/split_mix.hpp"
#include "network/host/runtime.hpp"
#include "network/host/served.hpp"
#include "network/host/testing/confirm.hpp"
#include "network/join/join.hpp"
#include "network/join/knock.hpp"
#include "network/pairing/payloads.hpp"
#include "store/candidates.hpp"
#include "store/decisions.hpp"
#include "store/media.hpp"
#include "store/workspaces.hpp"

namespace {

namespace asio = boost::asio;
using namespace parimonde;
using namespace parimonde::network;
using comparators::Sense;
using comparators::serve::Ask;
using comparators::serve::Reply;

constexpr std::uint64_t kBlob = desktop::hosting::kLargestWhole;

double peak_mib() {
  rusage usage{};
  ::getrusage(RUSAGE_SELF, &usage);
  return static_cast<double>(usage.ru_maxrss) / 1024.0;
}

// Writes the blob in pieces, never whole in memory.
void write_blob(const std::string& path) {
  std::ofstream out(path, std::ios::binary);
  bench::SplitMix rng{20261227};
  std::string piece(1 << 20, '\0');
  for (std::uint64_t at = 0; at < kBlob; at += piece.size()) {
    for (std::size_t i = 0; i < piece.size(); i += 8) {
      const std::uint64_t v = rng.next();
      std::memcpy(piece.data() + i, &v, 8);
    }
    out.write(piece.data(), static_cast<std::streamsize>(piece.size()));
  }
}

// A workspace with "dec-1" of two candidates, the blob a file of the first; its hash is
// cached beforehand, as offering a decision does. Answers the hash, or none.
std::optional<std::string> workspace(desktop::GuardedStore& guarded, const std::string& blob) {
  auto lock = guarded.lock();
  if (!lock) return std::nullopt;
  store::Store& s = **lock;
  if (!store::Workspaces(s).insert_first_workspace()) return std::nullopt;
  if (!store::Decisions(s).create_decision("dec-1", "ws-default", "Bench",
                                           kernel::RankingGoal::rank_all()))
    return std::nullopt;
  for (const char* id : {"c-a", "c-b"}) {
    store::NewCandidate c;
    c.title = id;
    if (!store::Candidates(s).add_candidate("dec-1", id, c)) return std::nullopt;
  }
  if (!store::Media(s).append_item("c-a", "m-blob", blob, store::model::MediaKind::Other,
                                   store::model::MediaRole::Primary, std::nullopt))
    return std::nullopt;
  return desktop::importing::content_hash(s, blob);
}

// The judge as the joining feature is: knocks, offers, awaits the admission, asks for a
// pair and its evidence, then fetches the file. "{seconds} {peak MiB}" or "failed: why".
asio::awaitable<std::string> judge(std::uint16_t port, std::string code) {
  using pairing::Step;
  using pairing::Stepped;
  join::Settings settings;
  settings.source = "127.0.0.9";
  auto pair = *join::client(settings);
  const std::string base = fmt::format("http://127.0.0.1:{}", port);
  auto knocked = co_await join::knock(pair, base, code);
  if (!knocked) co_return "failed: " + knocked.error().message();
  const auto& keys = knocked->keys;
  const comparators::Judge me{"judge-blob", "Blob", comparators::JudgeKind::Program,
                              {Sense::Files}, 1};
  const pairing::Request request{"dec-1", me, std::nullopt, keys.nonce_text(), std::nullopt};
  const Step offer{Step::Offer{knocked->exchange, *keys.channel.seal(request.serialize())}};
  if (auto shown = co_await join::step(pair, base, offer); !shown)
    co_return "failed: " + shown.error().message();
  std::optional<join::Join> admitted;
  const Step await{Step::Await{knocked->exchange}};
  for (int i = 0; i < 2000 && !admitted; ++i) {
    auto s = co_await join::step(pair, base, await);
    if (!s) co_return "failed: " + s.error().message();
    if (const auto* a = std::get_if<Stepped::Admitted>(&s->kind)) {
      auto joined = Reply::deserialize(*keys.channel.open(a->sealed));
      admitted.emplace(base, "dec-1", std::get<Reply::Joined>(joined->kind).token, pair,
                       keys.channel, std::nullopt);
    }
    std::this_thread::sleep_for(std::chrono::milliseconds(5));
  }
  if (!admitted) co_return std::string("failed: not admitted");

  // Named, not temporaries inside the co_await: GCC 12 may destroy those twice.
  const Ask next{Ask::Next{"dec-1", me.id, me.senses}};
  auto handed = co_await admitted->ask(next);
  if (!handed) co_return "failed: " + handed.error().message();
  const auto* comparison = std::get_if<Reply::Comparison>(&handed->kind);
  if (!comparison) co_return "failed: no pair but " + handed->debug();
  const comparators::Lease lease = comparison->lease;
  const Ask show{Ask::Evidence{lease.id, "c-a"}};
  auto shown = co_await admitted->ask(show);
  if (!shown) co_return "failed: " + shown.error().message();
  const auto* evidence = std::get_if<Reply::Evidence>(&shown->kind);
  if (!evidence || evidence->holdings.size() != 1) co_return "failed: no holding";

  const auto t0 = std::chrono::steady_clock::now();
  std::string id = lease.id;
  std::vector<comparators::serve::Holding> wanted = evidence->holdings;
  auto pulled = co_await admitted->fetch_preferring_peers(std::move(id), std::move(wanted),
                                                          join::Present{}, join::Found{});
  if (!pulled) co_return "failed: " + pulled.error().message();
  if (pulled->size() != 1 || (*pulled)[0].bytes.size() != kBlob)
    co_return std::string("failed: no bytes");
  const double seconds =
      std::chrono::duration<double>(std::chrono::steady_clock::now() - t0).count();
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
  write_blob(blob);
  int ready[2], report[2];
  if (::pipe(ready) != 0 || ::pipe(report) != 0) return 1;
  // The judge is forked before either side starts a thread.
  const pid_t child = ::fork();
  if (child == 0) {
    char line[64] = {};
    if (::read(ready[0], line, sizeof line - 1) <= 0) _exit(1);
    unsigned port = 0;
    char code[8] = {};
    std::sscanf(line, "%u %6s", &port, code);
    _exit(judge_process(static_cast<std::uint16_t>(port), code, report[1]));
  }

  auto opened = store::Store::open((folder / "workspace.parim").string());
  if (!opened) return 1;
  auto guarded = std::make_shared<desktop::GuardedStore>(std::move(*opened));
  if (!workspace(*guarded, blob)) return 1;
  auto hosted = std::make_shared<desktop::hosting::Hosted>(
      guarded, std::make_shared<desktop::gathering::Gathered>());
  if (!hosted->offer("dec-1", "Bench")) return 1;
  auto host = host::Host::start(hosted, 0);
  if (!host) return 1;
  const std::string line =
      fmt::format("{} {}\n", host->address.port(), host->served->codeword()->code);
  (void)!::write(ready[1], line.data(), line.size());
  // Confirms the judge's request as soon as it waits: seated at its desk by the join a
  // confirmation answers, then admitted.
  std::thread([served = host->served, hosted] {
    for (;;) {
      if (auto pending = served->pending())
        for (const auto& p : *pending) {
          (void)hosted->answer(Ask{Ask::Join{p.decision, p.judge, "", std::nullopt}},
                               host::Asker{p.judge.id, p.decision});
          host::testing::admit_waiting(*served, p.request);
        }
      std::this_thread::sleep_for(std::chrono::milliseconds(5));
    }
  }).detach();
  char said[256] = {};
  const ssize_t n = ::read(report[0], said, sizeof said - 1);
  int status = 0;
  ::waitpid(child, &status, 0);
  std::filesystem::remove_all(folder);
  double seconds = 0, judge_peak = 0;
  if (n <= 0 || std::sscanf(said, "%lf %lf", &seconds, &judge_peak) != 2) {
    fmt::print(stderr, "the judge {}\n", n > 0 ? said : "said nothing");
    return 1;
  }
  const double mib = static_cast<double>(kBlob) / (1 << 20);
  fmt::print(
      "| blob bytes | seconds, fetch to checked bytes | host peak MiB (copies) | judge client "
      "peak MiB (copies) |\n");
  fmt::print("|---|---|---|---|\n");
  fmt::print("| {} | {:.3f} | {:.0f} ({:.1f}) | {:.0f} ({:.1f}) |\n", kBlob, seconds, peak_mib(),
             peak_mib() / mib, judge_peak, judge_peak / mib);
  return 0;
}
