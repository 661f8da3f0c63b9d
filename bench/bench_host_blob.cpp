// A plain program printing a table: the largest blob a host hands out (142,606,336 bytes)
// read from its file, base64-encoded, sealed and sent over loopback, then opened, decoded and
// hash-checked by a judge in another process. The time runs from the judge's ask to its
// checked bytes; each process reports its peak resident memory, in whole copies of the blob.
#include <chrono>
#include <cstdio>
#include <string>
#include <thread>

#include <fmt/format.h>

#include "bench/blob_hosting.hpp"
#include "bench/loopback_http.hpp"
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

std::string sha256_hex(std::string_view bytes) {
  return support::sha256_hex(
      {reinterpret_cast<const unsigned char*>(bytes.data()), bytes.size()});
}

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
  Unsealing unsealing;
  const auto status = http.post_streamed(
      "/ask", sealed->sealed.text(), token,
      [&](std::string_view piece, std::size_t left) { return unsealing.take(piece, left); });
  if (status != 200u || !unsealing.whole()) return "failed: ask";
  auto plain =
      me->channel.open_bytes(pairing::as_bytes(unsealing.nonce()), unsealing.take_body());
  if (!plain) return "failed: " + plain.error().message();
  // The file's text is decoded where it lies in the opened answer, and the answer around
  // it read as the judge reads any: one whole copy of the text fewer.
  constexpr std::string_view kText = "\"base64\":\"";
  const std::string_view opened = *plain;
  const auto from = opened.find(kText) + kText.size();
  const auto to = opened.find('"', from);
  if (from < kText.size() || to == std::string_view::npos) return "failed: no file text";
  std::string bytes;
  if (!pairing::decode_into(opened.substr(from, to - from), bytes))
    return "failed: blob not base64";
  const std::string around = std::string(opened.substr(0, from)) + std::string(opened.substr(to));
  std::string{}.swap(*plain);
  auto answering = pairing::read_whole(around, [](support::json::Value& v) {
    auto read = Reply::read;
    return pairing::read_answering<Reply>(v, read);
  });
  if (!answering || answering->to != sealed->counter || answering->kind != "blob" ||
      !std::holds_alternative<Reply::Blob>(answering->message.kind) ||
      std::get<Reply::Blob>(answering->message.kind).hash != hash)
    return "failed: not the answer to that ask";
  if (bytes.size() != kBlob || sha256_hex(bytes) != hash) return "failed: hash differs";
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
