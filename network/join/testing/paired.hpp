// Pairs with a host server of this process as the joining feature does, for tests and
// benchmarks: knock, offer the request, read the six digits, confirm it as the host's user
// would (network/host/testing/confirm.hpp), await the admission, and make the `Join`.
#pragma once

#include <memory>
#include <string>

#include "network/host/served.hpp"
#include "network/host/testing/confirm.hpp"
#include "network/join/join.hpp"
#include "network/join/knock.hpp"
#include "network/pairing/payloads.hpp"

namespace parimonde::network::join::testing {

// Plays both sides of a pairing in one process and gathers what each side came to. The judge's
// steps go to `base` through the client, while the codeword, the host's digits and the admission
// are taken from `served` directly, so both must belong to the same host. A step that fails ends
// the coroutine with its error, and a `Paired` is returned only once the `Join` is made.
struct Paired {
  std::string judge_digits;
  std::string host_digits;
  std::string token;
  std::optional<pairing::PeerSecret> secret;  // the decision's, as the host handed it over
  std::shared_ptr<Join> join;
};

inline boost::asio::awaitable<Result<Paired>> pair_with(host::Served& served, ClientPair pair,
                                                        std::string base, std::string decision,
                                                        comparators::Judge judge) {
  using pairing::Step;
  using pairing::Stepped;
  const auto unexpected = [](std::string what) {
    return NetworkError::unexpected(std::move(what));
  };
  auto knocked = co_await knock(pair, base, served.codeword()->code);
  if (!knocked) co_return std::unexpected(std::move(knocked.error()));
  const auto& keys = knocked->keys;
  const pairing::Request request{decision, judge, std::nullopt, keys.nonce_text(), std::nullopt};
  auto sealed = keys.channel.seal(request.serialize());
  if (!sealed) co_return std::unexpected(std::move(sealed.error()));
  const Step offer{Step::Offer{knocked->exchange, *sealed}};
  auto shown = co_await step(pair, base, offer);
  if (!shown) co_return std::unexpected(std::move(shown.error()));
  const auto* showing = std::get_if<Stepped::Showing>(&shown->kind);
  if (!showing) co_return std::unexpected(unexpected("offered: " + shown->debug()));
  Paired out;
  // The judge works out its digits from the decision and the sealed value the host just showed.
  // The host's are fetched separately below, so a test can compare the two.
  out.judge_digits = *keys.digits(decision, showing->sealed);
  // Read before the admission, while the request still waits. Matching on the exchange keeps
  // another waiting request's digits out; without a match `host_digits` stays empty.
  if (auto pending = served.pending())
    for (const auto& p : *pending)
      if (p.request == knocked->exchange) out.host_digits = p.digits;
  if (!host::testing::admit_waiting(served, knocked->exchange))
    co_return std::unexpected(unexpected("the request was not waiting"));
  // Sent only after the admission, so any step but `Admitted` is a failure here.
  const Step await{Step::Await{knocked->exchange}};
  auto admitted = co_await step(pair, base, await);
  if (!admitted) co_return std::unexpected(std::move(admitted.error()));
  const auto* a = std::get_if<Stepped::Admitted>(&admitted->kind);
  if (!a) co_return std::unexpected(unexpected("awaited: " + admitted->debug()));
  auto joined = comparators::serve::Reply::deserialize(*keys.channel.open(a->sealed));
  const auto* j = joined ? std::get_if<comparators::serve::Reply::Joined>(&joined->kind) : nullptr;
  if (!j) co_return std::unexpected(unexpected("not joined"));
  std::optional<pairing::PeerSecret> secret;
  if (a->peer) secret = *pairing::PeerSecret::read(*keys.channel.open(*a->peer));
  out.token = j->token;
  // Copied before the next statement moves `secret` into the `Join`.
  out.secret = secret;
  out.join = std::make_shared<Join>(base, decision, j->token, std::move(pair), keys.channel,
                                    std::move(secret));
  co_return out;
}

}  // namespace parimonde::network::join::testing
