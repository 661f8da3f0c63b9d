// The judge client's pairing as the joining feature does it, for the benchmarks that time
// what comes after.
#pragma once

#include <chrono>
#include <cstdint>
#include <optional>
#include <string>
#include <thread>
#include <variant>
#include <vector>

// Asio needs <utility> first with GCC 12.
#include <utility>

#include "network/join/join.hpp"
#include "network/join/knock.hpp"
#include "network/pairing/payloads.hpp"

namespace parimonde::bench {

// Knocks, offers `me` for "dec-1" and awaits the admission into `admitted`. Answers "" once
// admitted, else "failed: why".
inline boost::asio::awaitable<std::string> pair_judge(const network::join::ClientPair& pair,
                                                      const std::string& base,
                                                      const std::string& code,
                                                      const comparators::Judge& me,
                                                      std::optional<network::join::Join>& admitted) {
  namespace join = network::join;
  using network::pairing::Step;
  using network::pairing::Stepped;
  using comparators::serve::Reply;
  auto knocked = co_await join::knock(pair, base, code);
  if (!knocked) co_return "failed: " + knocked.error().message();
  const auto& keys = knocked->keys;
  const network::pairing::Request request{"dec-1", me, std::nullopt, keys.nonce_text(),
                                          std::nullopt};
  const Step offer{Step::Offer{knocked->exchange, *keys.channel.seal(request.serialize())}};
  if (auto shown = co_await join::step(pair, base, offer); !shown)
    co_return "failed: " + shown.error().message();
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
  co_return std::string();
}

// What a judge is shown of the first side before it fetches anything.
struct Handed {
  comparators::Lease lease;
  comparators::serve::Holding holding;
};

// Paired as `me` into `admitted`, handed a pair by "next" and shown the evidence of c-a,
// which must be one holding; else "failed: why".
inline boost::asio::awaitable<std::variant<std::string, Handed>> handed_holding(
    const network::join::ClientPair& pair, const std::string& base, const std::string& code,
    const comparators::Judge& me, std::optional<network::join::Join>& admitted) {
  using comparators::serve::Ask;
  using comparators::serve::Reply;
  using Out = std::variant<std::string, Handed>;
  if (auto failed = co_await pair_judge(pair, base, code, me, admitted); !failed.empty())
    co_return Out{failed};
  // Named, not temporaries inside the co_await: GCC 12 may destroy those twice.
  const Ask next{Ask::Next{"dec-1", me.id, me.senses}};
  auto handed = co_await admitted->ask(next);
  if (!handed) co_return Out{"failed: " + handed.error().message()};
  const auto* comparison = std::get_if<Reply::Comparison>(&handed->kind);
  if (!comparison) co_return Out{"failed: no pair but " + handed->debug()};
  const Ask show{Ask::Evidence{comparison->lease.id, "c-a"}};
  auto shown = co_await admitted->ask(show);
  if (!shown) co_return Out{"failed: " + shown.error().message()};
  const auto* evidence = std::get_if<Reply::Evidence>(&shown->kind);
  if (!evidence || evidence->holdings.size() != 1) co_return Out{std::string("failed: no holding")};
  co_return Out{Handed{comparison->lease, evidence->holdings[0]}};
}

// Fetches `holding` of `lease` whole (no other machine holds it) and times it to its checked
// bytes, which must be `length` long: the seconds, or "failed: why".
inline boost::asio::awaitable<std::variant<std::string, double>> timed_fetch(
    network::join::Join& admitted, std::string lease, comparators::serve::Holding holding,
    std::uint64_t length) {
  namespace join = network::join;
  using Out = std::variant<std::string, double>;
  const auto t0 = std::chrono::steady_clock::now();
  std::vector<comparators::serve::Holding> wanted{std::move(holding)};
  auto pulled = co_await admitted.fetch_preferring_peers(std::move(lease), std::move(wanted),
                                                         join::Present{}, join::Found{});
  if (!pulled) co_return Out{"failed: " + pulled.error().message()};
  if (pulled->size() != 1 || (*pulled)[0].bytes.size() != length)
    co_return Out{std::string("failed: no bytes")};
  co_return Out{std::chrono::duration<double>(std::chrono::steady_clock::now() - t0).count()};
}

}  // namespace parimonde::bench
