// A judge's side of the two routes over loopback, for the server's tests: steps posted
// from a chosen source address, the knock and the offer as a judge makes them, and the
// confirmation a hosting confirmation makes (the exchange made `Ready`, the judge admitted).
#pragma once

#include <string>

#include "comparators/serve.hpp"
#include "network/host/served.hpp"
#include "network/host/testing/confirm.hpp"
#include "network/host/tests/loopback.hpp"
#include "network/pairing/asks.hpp"
#include "network/pairing/handshake.hpp"
#include "network/pairing/messages.hpp"
#include "network/pairing/payloads.hpp"

namespace parimonde::network::host::testing {

using pairing::Step;
using pairing::Stepped;

inline Stepped step(std::uint16_t port, const std::string& from, const Step& s) {
  Client client(port, from);
  const auto reply = client.post("/pair", s.serialize());
  EXPECT_TRUE(reply && reply->status == 200) << (reply ? reply->body : "no answer");
  if (!reply) return Stepped{Stepped::Refused{"no answer"}};
  auto stepped = Stepped::deserialize(reply->body);
  EXPECT_TRUE(stepped) << reply->body;
  return stepped ? *stepped : Stepped{Stepped::Refused{"unreadable"}};
}

inline std::string refusal(const Stepped& s) {
  const auto* r = std::get_if<Stepped::Refused>(&s.kind);
  return r ? r->because : "(" + std::string(s.kind_name()) + ")";
}

struct Knock {
  std::string exchange;
  std::optional<pairing::Knocked> knocked;  // none when refused
  Stepped answer;
};

inline Knock knock(std::uint16_t port, const std::string& from, const std::string& code) {
  auto knocking = pairing::Knocking::start(code);
  EXPECT_TRUE(knocking);
  Knock out{{}, std::nullopt, step(port, from, Step{Step::Knock{knocking->pake()}})};
  if (const auto* a = std::get_if<Stepped::Answered>(&out.answer.kind)) {
    out.exchange = a->exchange;
    auto knocked = knocking->read_answer(a->pake, a->commitment, a->proof);
    if (knocked) out.knocked.emplace(std::move(*knocked));
  }
  return out;
}

inline comparators::Judge judge(std::string id, std::string identity = "Reviewer") {
  return comparators::Judge{std::move(id),
                            std::move(identity),
                            comparators::JudgeKind::Person,
                            {comparators::Sense::Text},
                            2};
}

inline pairing::Request request(const Knock& k, std::string decision, comparators::Judge who,
                                std::optional<std::string> previous = std::nullopt) {
  return pairing::Request{std::move(decision), std::move(who), std::nullopt,
                          k.knocked->nonce_text(), std::move(previous)};
}

inline Stepped offer(std::uint16_t port, const std::string& from, const Knock& k,
                     const pairing::Request& r) {
  return step(port, from, Step{Step::Offer{k.exchange, *k.knocked->channel.seal(r.serialize())}});
}

// The confirmation, as hosting makes it. Answers the token.
inline std::string confirm(Served& served, const std::string& exchange) {
  auto token = admit_waiting(served, exchange);
  EXPECT_TRUE(token);
  return token.value_or("");
}

// An ask sealed on `channel` under `token`, and what came back.
inline std::optional<Reply> ask(std::uint16_t port, const std::string& from,
                                const std::string& token, std::string_view body) {
  Client client(port, from);
  std::string request = "POST /ask HTTP/1.1\r\nHost: h\r\nContent-Type: application/json\r\n";
  if (!token.empty()) request += "Authorization: Bearer " + token + "\r\n";
  request += "Content-Length: " + std::to_string(body.size()) + "\r\n\r\n";
  request += body;
  if (!client.send(request)) return std::nullopt;
  return client.answer();
}

}  // namespace parimonde::network::host::testing
