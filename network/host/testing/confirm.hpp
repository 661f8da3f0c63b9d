// What a confirmation by the host's user leaves, for programs that stand in for hosting
// (tests, the conformance host, benchmarks): the judge seated, admitted under a fresh token
// on the exchange's channel, and the exchange `Ready` with a "joined" reply and the
// decision's peer secret.
#pragma once

#include <string>

#include "network/host/served.hpp"
#include "support/random.hpp"

namespace parimonde::network::host::testing {

// The token, or nothing when the exchange is not waiting (or a lock or the random source
// fails).
inline std::optional<std::string> admit_waiting(Served& served, const std::string& exchange,
                                                const std::string& criterion = "Which is better?",
                                                std::uint32_t version = 1) {
  using comparators::serve::Reply;
  auto secret = pairing::PeerSecret::mint();
  auto token = support::uuid_v4();
  auto admissions = served.admissions.lock();
  if (!secret || !token || !admissions) return std::nullopt;
  auto& a = **admissions;
  const auto it = a.exchanges.find(exchange);
  if (it == a.exchanges.end()) return std::nullopt;
  Exchange& e = it->second;
  const auto* waiting = std::get_if<Asked::Waiting>(&e.asked.state);
  if (!waiting) return std::nullopt;
  const comparators::Judge judge = waiting->judge;
  a.seat(e.decision, judge.id, judge.identity);
  a.admit(*token,
          Admitted{judge.id, e.decision, a.now(), e.answered.channel, e.source, judge.identity});
  e.asked.state =
      Asked::Ready{Reply{Reply::Joined{*token, judge.senses, criterion, version}}, *secret};
  return *token;
}

}  // namespace parimonde::network::host::testing
