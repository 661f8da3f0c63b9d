/*
 * Carries the pairing over plain, unsealed posts: `step` does one round trip, and `knock` builds
 * the first exchange on it. Failures of transport and of reading come back from `step` as errors,
 * so `knock` has only the kind of the answer to judge.
 */
#include "network/join/knock.hpp"

#include "network/join/checks.hpp"
#include "network/join/send.hpp"

namespace parimonde::network::join {

namespace asio = boost::asio;
using pairing::Step;
using pairing::Stepped;

asio::awaitable<Result<Stepped>> step(const ClientPair& pair, std::string_view base,
                                      const Step& step) {
  auto request = pair.http->post(std::string(base) + "/pair",
                                 {{"content-type", "application/json"}}, step.serialize());
  auto response = co_await sent(std::move(request), pair.patience.normal);
  if (!response) co_return std::unexpected(std::move(response.error()));
  // A host that cannot read the step at all speaks another version of it.
  if (response->status() == 422)
    co_return std::unexpected(NetworkError::refused(std::string(kDifferentVersions)));
  // The status has to be read before this, because the response is moved into the reader and gives
  // up its connection there.
  auto body = co_await read_bytes_bounded(std::move(*response), pair.patience.normal, kStepCap);
  if (!body) co_return std::unexpected(std::move(body.error()));
  auto stepped = Stepped::deserialize(*body);
  if (!stepped) co_return std::unexpected(NetworkError(stepped.error()));
  co_return std::move(*stepped);
}

asio::awaitable<Result<Knocked>> knock(const ClientPair& pair, std::string_view base,
                                       std::string_view code) {
  // This object holds the secret half of the exchange between the two messages, so the answer must
  // be read by the very one whose `pake` was sent.
  auto knocking = pairing::Knocking::start(code);
  if (!knocking) co_return std::unexpected(std::move(knocking.error()));
  // (Named, not a temporary: GCC 12 may destroy a temporary of a co_await twice.)
  const Step knock_step{Step::Knock{knocking->pake()}};
  auto answer = co_await step(pair, base, knock_step);
  if (!answer) co_return std::unexpected(std::move(answer.error()));
  // Tested before the "answered" kind, so that a refusal keeps its own reason instead of turning
  // into kNoKnock.
  if (const auto* refused = std::get_if<Stepped::Refused>(&answer->kind))
    co_return std::unexpected(unproven(refused->because));
  const auto* answered = std::get_if<Stepped::Answered>(&answer->kind);
  if (!answered) co_return std::unexpected(NetworkError::unexpected(std::string(kNoKnock)));
  auto keys = knocking->read_answer(answered->pake, answered->commitment, answered->proof);
  if (!keys) co_return std::unexpected(std::move(keys.error()));
  co_return Knocked{answered->exchange, std::move(*keys)};
}

}  // namespace parimonde::network::join
