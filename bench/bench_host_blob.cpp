// A plain program printing a table: the largest blob a host hands out (142,606,336 bytes)
// read from its file, base64-encoded, sealed and sent over loopback, then opened, decoded and
// hash-checked by a judge in another process. The time runs from the judge's ask to its
// checked bytes; each process reports its peak resident memory, in whole copies of the blob.
#include <sodium.h>
#include <sys/resource.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <cstdio>
#include <fstream>
#include <string>
#include <thread>

#include <fmt/format.h>

#include "bench/loopback_http.hpp"
#include "bench/split_mix.hpp"
#include "network/host/served.hpp"
#include "network/host/testing/confirm.hpp"
#include "network/pairing/asks.hpp"
#include "network/pairing/base64.hpp"
#include "network/pairing/handshake.hpp"
#include "network/pairing/messages.hpp"
#include "network/pairing/payloads.hpp"

namespace {

using namespace parimonde;
using namespace parimonde::network;
using namespace parimonde::network::host;
using comparators::serve::Ask;
using comparators::serve::Reply;

constexpr std::uint64_t kBlob = 142'606'336;

std::string hex(const unsigned char* bytes, std::size_t n) {
  std::string out;
  for (std::size_t i = 0; i < n; ++i) out += fmt::format("{:02x}", bytes[i]);
  return out;
}

std::string sha256_hex(std::string_view bytes) {
  unsigned char digest[crypto_hash_sha256_BYTES];
  crypto_hash_sha256(digest, reinterpret_cast<const unsigned char*>(bytes.data()), bytes.size());
  return hex(digest, sizeof digest);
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
struct FileHosting final : Hosting {
  std::string path, hash;
  std::vector<Offer> offered() override { return {{"dec-1", "Bench", 2}}; }
  std::optional<Question> question(std::string_view d) override {
    if (d != "dec-1") return std::nullopt;
    return Question{"Which is better?", 1};
  }
  Reply answer(Ask ask, std::optional<Asker>) override {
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

pairing::Stepped step(bench::Http& http, const pairing::Step& s) {
  auto answer = http.post("/pair", s.serialize());
  if (!answer) return {pairing::Stepped::Refused{"no answer"}};
  auto stepped = pairing::Stepped::deserialize(answer->body);
  return stepped ? *stepped : pairing::Stepped{pairing::Stepped::Refused{answer->body}};
}

// The judge: pairs, awaits admission, asks for the blob and checks it. Writes one line to
// `report`: "{seconds} {peak MiB}" or "failed: why".
int judge(std::uint16_t port, std::string code, std::string hash, int report) {
  const auto say = [&](const std::string& line) {
    (void)!::write(report, line.data(), line.size());
    return line.starts_with("failed") ? 1 : 0;
  };
  bench::Http http(port, "127.0.0.9");
  auto knocking = pairing::Knocking::start(code);
  const auto knocked = step(http, {pairing::Step::Knock{knocking->pake()}});
  const auto* a = std::get_if<pairing::Stepped::Answered>(&knocked.kind);
  if (!a) return say("failed: knock");
  auto me = knocking->read_answer(a->pake, a->commitment, a->proof);
  if (!me) return say("failed: proof");
  const pairing::Request request{
      "dec-1",
      {"judge-blob", "Blob", comparators::JudgeKind::Program, {comparators::Sense::Files}, 1},
      std::nullopt,
      me->nonce_text(),
      std::nullopt};
  step(http, {pairing::Step::Offer{a->exchange, *me->channel.seal(request.serialize())}});
  std::string token;
  for (int i = 0; i < 2000 && token.empty(); ++i) {
    const auto s = step(http, {pairing::Step::Await{a->exchange}});
    if (const auto* admitted = std::get_if<pairing::Stepped::Admitted>(&s.kind)) {
      auto joined = Reply::deserialize(*me->channel.open(admitted->sealed));
      token = std::get<Reply::Joined>(joined->kind).token;
    }
    std::this_thread::sleep_for(std::chrono::milliseconds(5));
  }
  if (token.empty()) return say("failed: not admitted");

  const auto t0 = std::chrono::steady_clock::now();
  const Ask ask{Ask::Blob{"lease-1", hash}};
  auto sealed = pairing::seal_ask(me->channel, ask);
  auto answer = http.post("/ask", sealed->sealed.text(), token);
  if (!answer || answer->status != 200) return say("failed: ask");
  // The sealed text is taken apart in place: its body decoded once, opened in place.
  std::string& text = answer->body;
  const auto nonce_at = text.find("\"nonce\":\"") + 9;
  const auto body_at = text.find("\"body\":\"") + 8;
  std::string nonce, body;
  if (!pairing::decode_into(
          std::string_view(text).substr(nonce_at, text.find('"', nonce_at) - nonce_at), nonce) ||
      !pairing::decode_into(
          std::string_view(text).substr(body_at, text.find('"', body_at) - body_at), body))
    return say("failed: not base64");
  std::string{}.swap(text);
  auto plain = me->channel.open_bytes(pairing::as_bytes(nonce), std::move(body));
  if (!plain) return say("failed: " + plain.error().message());
  auto answering = pairing::read_whole(*plain, [](support::json::Value& v) {
    auto read = Reply::read;
    return pairing::read_answering<Reply>(v, read);
  });
  std::string{}.swap(*plain);
  if (!answering || answering->to != sealed->counter || answering->kind != "blob")
    return say("failed: not the answer to that ask");
  auto& blob = std::get<Reply::Blob>(answering->message.kind);
  std::string bytes;
  if (!pairing::decode_into(blob.base64, bytes)) return say("failed: blob not base64");
  std::string{}.swap(blob.base64);
  if (bytes.size() != kBlob || sha256_hex(bytes) != hash) return say("failed: hash differs");
  const double seconds =
      std::chrono::duration<double>(std::chrono::steady_clock::now() - t0).count();
  return say(fmt::format("{:.3f} {:.1f}", seconds, peak_mib()));
}

}  // namespace

int main() {
  const std::string path = fmt::format("/tmp/parimonde-bench-blob-{}", ::getpid());
  const std::string hash = write_blob(path);
  int ready[2], report[2];
  if (::pipe(ready) != 0 || ::pipe(report) != 0) return 1;
  // The judge is forked before the host starts any thread.
  const pid_t child = ::fork();
  if (child == 0) {
    char line[64] = {};
    if (::read(ready[0], line, sizeof line - 1) <= 0) _exit(1);
    unsigned port = 0;
    char code[8] = {};
    std::sscanf(line, "%u %6s", &port, code);
    _exit(judge(static_cast<std::uint16_t>(port), code, hash, report[1]));
  }
  auto hosting = std::make_shared<FileHosting>();
  hosting->path = path;
  hosting->hash = hash;
  auto host = Host::start(hosting, 0);
  if (!host) return 1;
  const std::string line =
      fmt::format("{} {}\n", host->address.port(), host->served->codeword()->code);
  (void)!::write(ready[1], line.data(), line.size());
  // Confirms the judge's request as soon as it waits.
  std::thread([served = host->served] {
    for (;;) {
      if (auto pending = served->pending())
        for (const auto& p : *pending) testing::admit_waiting(*served, p.request);
      std::this_thread::sleep_for(std::chrono::milliseconds(5));
    }
  }).detach();
  char said[128] = {};
  const ssize_t n = ::read(report[0], said, sizeof said - 1);
  int status = 0;
  ::waitpid(child, &status, 0);
  std::remove(path.c_str());
  double seconds = 0, judge_peak = 0;
  if (n <= 0 || std::sscanf(said, "%lf %lf", &seconds, &judge_peak) != 2) {
    fmt::print(stderr, "the judge {}\n", n > 0 ? said : "said nothing");
    return 1;
  }
  const double mib = static_cast<double>(kBlob) / (1 << 20);
  fmt::print(
      "| blob bytes | seconds, ask to checked bytes | host peak MiB (copies) | judge peak MiB "
      "(copies) |\n");
  fmt::print("|---|---|---|---|\n");
  fmt::print("| {} | {:.3f} | {:.0f} ({:.1f}) | {:.0f} ({:.1f}) |\n", kBlob, seconds, peak_mib(),
             peak_mib() / mib, judge_peak, judge_peak / mib);
  return 0;
}
