// A plain program printing a table: the largest blob a host hands out (142,606,336 bytes)
// read from its file, base64-encoded, sealed and sent over loopback, then opened, decoded and
// hash-checked by a judge in another process. The time runs from the judge's ask to its
// checked bytes; each process reports its peak resident memory, in whole copies of the blob.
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
#include "support/base64.hpp"
#include "support/sha256.hpp"

namespace {

using namespace parimonde;
using namespace parimonde::network;
using namespace parimonde::network::host;
using comparators::serve::Ask;
using comparators::serve::Reply;

constexpr std::uint64_t kBlob = 142'606'336;

std::string sha256_hex(std::string_view bytes) {
  return support::sha256_hex(
      {reinterpret_cast<const unsigned char*>(bytes.data()), bytes.size()});
}

double peak_mib() {
  rusage usage{};
  ::getrusage(RUSAGE_SELF, &usage);
  return static_cast<double>(usage.ru_maxrss) / 1024.0;
}

// Writes the blob in pieces (never whole in memory) and answers its hash.
std::string write_blob(const std::string& path) {
  std::ofstream out(path, std::ios::binary);
  support::Sha256 hash;
  bench::SplitMix rng{20261227};
  std::string piece(1 << 20, '\0');
  for (std::uint64_t at = 0; at < kBlob; at += piece.size()) {
    for (std::size_t i = 0; i < piece.size(); i += 8) {
      const std::uint64_t v = rng.next();
      std::memcpy(piece.data() + i, &v, 8);
    }
    out.write(piece.data(), static_cast<std::streamsize>(piece.size()));
    hash.update({reinterpret_cast<const unsigned char*>(piece.data()), piece.size()});
  }
  return hash.hex();
}

// Hands out the one file, encoded, as hosting does for a blob ask.
struct FileHosting final : Hosting {
  std::string path, hash;
  std::vector<Offer> offered() override { return {{"dec-1", "Bench", 2}}; }
  std::optional<Question> question(std::string_view d) override {
    if (d != "dec-1") return std::nullopt;
    return Question{"Which is better?", 1};
  }
  Reply answer(Ask ask, std::optional<Asker>) override {
    if (!std::holds_alternative<Ask::Blob>(ask.kind)) return Reply{Reply::Refused{"blobs only"}};
    // Read a piece at a time and encoded as it is read: the file is never whole in memory.
    Reply reply{Reply::Blob{hash, {}}};
    std::string& text = std::get<Reply::Blob>(reply.kind).base64;
    text.reserve(support::base64::encoded_length(kBlob));
    std::ifstream in(path, std::ios::binary);
    std::string piece(3 << 18, '\0');
    while (in.read(piece.data(), static_cast<std::streamsize>(piece.size())) || in.gcount() > 0)
      pairing::encode_into(text, pairing::as_bytes(std::string_view(piece).substr(
                                     0, static_cast<std::size_t>(in.gcount()))));
    return reply;
  }
  std::vector<std::pair<std::string, pairing::PeerSecret>> joined_secrets() override { return {}; }
};

// The sealed answer's text taken apart as it arrives: the nonce from its opening, then the
// body's text decoded a whole number of quads at a time into one buffer, so that the text
// is never whole in memory.
class Unsealing {
 public:
  bool take(std::string_view piece, std::size_t left) {
    if (!in_body_) {
      opening_ += piece;
      constexpr std::string_view kBody = "\",\"body\":\"";
      const auto at = opening_.find(kBody);
      if (at == std::string::npos) return opening_.size() < 256;
      constexpr std::string_view kNonce = "{\"nonce\":\"";
      if (!opening_.starts_with(kNonce) ||
          !pairing::decode_into(std::string_view(opening_).substr(kNonce.size(), at - kNonce.size()),
                                nonce_))
        return false;
      in_body_ = true;
      body_.reserve(left / 4 * 3 + 3);  // what is left of the text, decoded
      return decode(std::string_view(opening_).substr(at + kBody.size()));
    }
    return decode(piece);
  }
  // The nonce and the decoded body, once the whole text has come.
  bool whole() const { return closed_ && carry_.empty(); }
  const std::string& nonce() const { return nonce_; }
  std::string take_body() { return std::move(body_); }

 private:
  bool decode(std::string_view text) {
    if (closed_) return true;  // the record's closing
    if (const auto end = text.find('"'); end != std::string_view::npos) {
      text = text.substr(0, end);
      closed_ = true;
    }
    if (!carry_.empty()) {
      const std::size_t k = std::min(text.size(), 4 - carry_.size());
      carry_ += text.substr(0, k);
      text.remove_prefix(k);
      if (carry_.size() < 4) return !closed_;
      if (!append(carry_)) return false;
      carry_.clear();
    }
    const std::size_t quads = text.size() / 4 * 4;
    for (std::size_t at = 0; at < quads; at += kBlock)
      if (!append(text.substr(at, std::min(kBlock, quads - at)))) return false;
    carry_ = text.substr(quads);
    return !closed_ || carry_.empty();
  }
  bool append(std::string_view quads) {
    if (!support::base64::decode_into(quads, block_)) return false;
    body_ += block_;
    return true;
  }

  static constexpr std::size_t kBlock = 1 << 16;
  std::string opening_, nonce_, body_, carry_, block_;
  bool in_body_ = false, closed_ = false;
};

pairing::Stepped step(bench::Http& http, const pairing::Step& s) {
  auto answer = http.post("/pair", s.serialize());
  if (!answer) return {pairing::Stepped::Refused{"no answer"}};
  auto stepped = pairing::Stepped::deserialize(answer->body);
  return stepped ? *stepped : pairing::Stepped{pairing::Stepped::Refused{answer->body}};
}

// The judge: pairs, awaits admission, asks for the blob and checks it, reading the answer
// as it arrives. Writes one line to `report`: "{seconds} {peak MiB}" or "failed: why".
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
  Unsealing unsealing;
  const auto status = http.post_streamed(
      "/ask", sealed->sealed.text(), token,
      [&](std::string_view piece, std::size_t left) { return unsealing.take(piece, left); });
  if (status != 200u || !unsealing.whole()) return say("failed: ask");
  auto plain =
      me->channel.open_bytes(pairing::as_bytes(unsealing.nonce()), unsealing.take_body());
  if (!plain) return say("failed: " + plain.error().message());
  // The file's text is decoded where it lies in the opened answer, and the answer around
  // it read as the judge reads any: one whole copy of the text fewer.
  constexpr std::string_view kText = "\"base64\":\"";
  const std::string_view opened = *plain;
  const auto from = opened.find(kText) + kText.size();
  const auto to = opened.find('"', from);
  if (from < kText.size() || to == std::string_view::npos) return say("failed: no file text");
  std::string bytes;
  if (!pairing::decode_into(opened.substr(from, to - from), bytes))
    return say("failed: blob not base64");
  const std::string around = std::string(opened.substr(0, from)) + std::string(opened.substr(to));
  std::string{}.swap(*plain);
  auto answering = pairing::read_whole(around, [](support::json::Value& v) {
    auto read = Reply::read;
    return pairing::read_answering<Reply>(v, read);
  });
  if (!answering || answering->to != sealed->counter || answering->kind != "blob" ||
      !std::holds_alternative<Reply::Blob>(answering->message.kind) ||
      std::get<Reply::Blob>(answering->message.kind).hash != hash)
    return say("failed: not the answer to that ask");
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
