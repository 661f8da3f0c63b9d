// A plain program printing a table: the largest blob a host hands out (142,606,336 bytes)
// read from its file, base64-encoded and sealed as it is sent over loopback, then decoded,
// opened, decoded and hash-checked as it arrives by a judge in another process. The time
// runs from the judge's ask to its checked bytes; each process reports its peak resident
// memory, in whole copies of the blob.
#include <chrono>
#include <cstdio>
#include <cstring>
#include <string>
#include <thread>

#include <fmt/format.h>

#include "bench/blob_hosting.hpp"
#include "bench/loopback_http.hpp"
#include "network/join/answer.hpp"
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

using bench::kBlob;
using bench::peak_mib;


pairing::Stepped step(bench::Http& http, const pairing::Step& s) {
  auto answer = http.post("/pair", s.serialize());
  if (!answer) return {pairing::Stepped::Refused{"no answer"}};
  auto stepped = pairing::Stepped::deserialize(answer->body);
  return stepped ? *stepped : pairing::Stepped{pairing::Stepped::Refused{answer->body}};
}

// The judge: pairs, awaits admission, asks for the blob and checks it, reading the answer
// as it arrives. Its line: "{seconds} {peak MiB}" or "failed: why".
std::string judge(std::uint16_t port, std::string code, std::string hash) {
  bench::Http http(port, "127.0.0.9");
  auto knocking = pairing::Knocking::start(code);
  const auto knocked = step(http, {pairing::Step::Knock{knocking->pake()}});
  const auto* a = std::get_if<pairing::Stepped::Answered>(&knocked.kind);
  if (!a) return "failed: knock";
  auto me = knocking->read_answer(a->pake, a->commitment, a->proof);
  if (!me) return "failed: proof";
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
  if (token.empty()) return "failed: not admitted";

  const auto t0 = std::chrono::steady_clock::now();
  const Ask ask{Ask::Blob{"lease-1", hash}};
  auto sealed = pairing::seal_ask(me->channel, ask);
  // The answer taken apart as it arrives, in the one buffer it arrives in, as the judge
  // client does.
  join::Opening opening(me->channel, sealed->counter, "blob", true);
  std::string body;
  std::size_t got = 0;
  const auto status = http.post_streamed(
      "/ask", sealed->sealed.text(), token, [&](std::string_view piece, std::size_t left) {
        if (body.empty()) body.resize_and_overwrite(left, [left](char*, std::size_t) { return left; });
        std::memcpy(body.data() + got, piece.data(), piece.size());
        got += piece.size();
        opening.arrived(body.data(), got);
        return true;
      });
  if (status != 200u) return "failed: ask";
  auto opened = opening.finish(std::move(body));
  if (!opened) return "failed: " + opened.error().message();
  auto* decoded = std::get_if<join::Decoded>(&*opened);
  if (!decoded) return "failed: not the blob's content";
  auto bytes = join::verified(hash, std::move(*decoded));
  if (!bytes) return "failed: " + bytes.error().message();
  if (bytes->size() != kBlob) return "failed: not the whole blob";
  const double seconds =
      std::chrono::duration<double>(std::chrono::steady_clock::now() - t0).count();
  return fmt::format("{:.3f} {:.1f}", seconds, peak_mib());
}

}  // namespace

int main() {
  const auto said = bench::host_and_judge(judge);
  double seconds = 0, judge_peak = 0;
  if (!said || std::sscanf(said->c_str(), "%lf %lf", &seconds, &judge_peak) != 2) {
    fmt::print(stderr, "the judge {}\n", said.value_or("said nothing"));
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
