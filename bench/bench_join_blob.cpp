// A plain program printing a table: the largest blob a host hands out (142,606,336 bytes)
// read from its file, base64-encoded, sealed and sent over loopback, and received by the
// judge client in another process: its sealed ask, the answer read into one buffer, opened,
// decoded and hash-checked (`Join::fetch_preferring_peers` with no other machine). The time
// runs from the judge's ask to its checked bytes, beside the judge's own processor time in
// it; each process reports its peak resident memory, in whole copies of the blob.
#include <sodium.h>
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

#include "bench/split_mix.hpp"
#include "network/host/runtime.hpp"
#include "network/host/served.hpp"
#include "network/host/testing/confirm.hpp"
#include "network/join/join.hpp"
#include "network/join/knock.hpp"
#include "network/pairing/base64.hpp"
#include "network/pairing/crypto.hpp"
#include "network/pairing/payloads.hpp"

namespace {

namespace asio = boost::asio;
using namespace parimonde;
using namespace parimonde::network;
using comparators::serve::Ask;
using comparators::serve::Reply;

constexpr std::uint64_t kBlob = 142'606'336;

std::string hex(const unsigned char* bytes, std::size_t n) {
  std::string out;
  for (std::size_t i = 0; i < n; ++i) out += fmt::format("{:02x}", bytes[i]);
  return out;
}

// User and system time of this process so far.
double cpu_seconds() {
  rusage usage{};
  ::getrusage(RUSAGE_SELF, &usage);
  const auto s = [](const timeval& t) { return static_cast<double>(t.tv_sec) + t.tv_usec / 1e6; };
  return s(usage.ru_utime) + s(usage.ru_stime);
}

double peak_mib() {
  rusage usage{};
  ::getrusage(RUSAGE_SELF, &usage);
  return static_cast<double>(usage.ru_maxrss) / 1024.0;
}

// Writes the blob in pieces (never whole in memory) and answers its hash.
std::string write_blob(const std::string& path) {
  std::ofstream out(path, std::ios::binary);
  crypto_hash_sha256_state state;
  crypto_hash_sha256_init(&state);
  bench::SplitMix rng{20261227};
  std::string piece(1 << 20, '\0');
  for (std::uint64_t at = 0; at < kBlob; at += piece.size()) {
    for (std::size_t i = 0; i < piece.size(); i += 8) {
      const std::uint64_t v = rng.next();
      std::memcpy(piece.data() + i, &v, 8);
    }
    out.write(piece.data(), static_cast<std::streamsize>(piece.size()));
    crypto_hash_sha256_update(&state, reinterpret_cast<const unsigned char*>(piece.data()),
                              piece.size());
  }
  unsigned char digest[crypto_hash_sha256_BYTES];
  crypto_hash_sha256_final(&state, digest);
  return hex(digest, sizeof digest);
}

// Hands out the one file, read whole and encoded, as hosting does for a blob ask.
struct FileHosting final : host::Hosting {
  std::string path, hash;
  std::vector<Offer> offered() override { return {{"dec-1", "Bench", 2}}; }
  std::optional<host::Question> question(std::string_view d) override {
    if (d != "dec-1") return std::nullopt;
    return host::Question{"Which is better?", 1};
  }
  Reply answer(Ask ask, std::optional<host::Asker>) override {
    if (!std::holds_alternative<Ask::Blob>(ask.kind)) return Reply{Reply::Refused{"blobs only"}};
    std::string bytes;
    {
      std::ifstream in(path, std::ios::binary);
      bytes.resize(kBlob);
      in.read(bytes.data(), static_cast<std::streamsize>(kBlob));
    }
    Reply reply{Reply::Blob{hash, {}}};
    pairing::encode_into(std::get<Reply::Blob>(reply.kind).base64, pairing::as_bytes(bytes));
    return reply;
  }
  std::vector<std::pair<std::string, pairing::PeerSecret>> joined_secrets() override { return {}; }
};

// The judge as the joining feature is: knocks, offers, awaits the admission, then fetches
// the blob. "{seconds} {peak MiB}" or "failed: why".
asio::awaitable<std::string> judge(std::uint16_t port, std::string code, std::string hash) {
  using pairing::Step;
  using pairing::Stepped;
  join::Settings settings;
  settings.source = "127.0.0.9";
  auto pair = *join::client(settings);
  const std::string base = fmt::format("http://127.0.0.1:{}", port);
  auto knocked = co_await join::knock(pair, base, code);
  if (!knocked) co_return "failed: " + knocked.error().message();
  const auto& keys = knocked->keys;
  const pairing::Request request{
      "dec-1",
      {"judge-blob", "Blob", comparators::JudgeKind::Program, {comparators::Sense::Files}, 1},
      std::nullopt,
      keys.nonce_text(),
      std::nullopt};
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

  const auto t0 = std::chrono::steady_clock::now();
  const double cpu0 = cpu_seconds();
  const comparators::serve::Holding holding{hash, kBlob, "blob.bin", comparators::Sense::Files};
  std::vector<comparators::serve::Holding> wanted{holding};
  std::string lease = "lease-1";
  auto pulled = co_await admitted->fetch_preferring_peers(std::move(lease), std::move(wanted),
                                                          join::Present{}, join::Found{});
  if (!pulled) co_return "failed: " + pulled.error().message();
  if (pulled->size() != 1 || (*pulled)[0].bytes.size() != kBlob)
    co_return std::string("failed: no bytes");
  const double seconds =
      std::chrono::duration<double>(std::chrono::steady_clock::now() - t0).count();
  co_return fmt::format("{:.3f} {:.3f} {:.1f}", seconds, cpu_seconds() - cpu0, peak_mib());
}

int judge_process(std::uint16_t port, std::string code, std::string hash, int report) {
  auto outcome =
      asio::co_spawn(host::Runtime::get().io(), judge(port, code, hash), asio::use_future);
  const std::string line = outcome.get();
  (void)!::write(report, line.data(), line.size());
  return line.starts_with("failed") ? 1 : 0;
}

}  // namespace

int main() {
  const std::string path = fmt::format("/tmp/parimonde-bench-join-blob-{}", ::getpid());
  const std::string hash = write_blob(path);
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
    _exit(judge_process(static_cast<std::uint16_t>(port), code, hash, report[1]));
  }
  auto hosting = std::make_shared<FileHosting>();
  hosting->path = path;
  hosting->hash = hash;
  auto host = host::Host::start(hosting, 0);
  if (!host) return 1;
  const std::string line =
      fmt::format("{} {}\n", host->address.port(), host->served->codeword()->code);
  (void)!::write(ready[1], line.data(), line.size());
  // Confirms the judge's request as soon as it waits.
  std::thread([served = host->served] {
    for (;;) {
      if (auto pending = served->pending())
        for (const auto& p : *pending) host::testing::admit_waiting(*served, p.request);
      std::this_thread::sleep_for(std::chrono::milliseconds(5));
    }
  }).detach();
  char said[256] = {};
  const ssize_t n = ::read(report[0], said, sizeof said - 1);
  int status = 0;
  ::waitpid(child, &status, 0);
  std::remove(path.c_str());
  double seconds = 0, judge_cpu = 0, judge_peak = 0;
  if (n <= 0 || std::sscanf(said, "%lf %lf %lf", &seconds, &judge_cpu, &judge_peak) != 3) {
    fmt::print(stderr, "the judge {}\n", n > 0 ? said : "said nothing");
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
