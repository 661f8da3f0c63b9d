/*
 * Carries out one exchange with a host on the channel a knock opened: offer() sends the request
 * and records the decision, judge and digits, and asked() polls and builds a connection from the
 * welcome. offer() has to succeed first, because asked() needs the recorded judge and decision.
 * What the knock gave is const and read without a lock; the mutex guards the recorded fields and
 * is not held across network calls.
 */
#include "apps/desktop/joining/attempt.hpp"

#include "apps/desktop/gathering/on_network.hpp"
#include "comparators/serve.hpp"
#include "network/join/checks.hpp"
#include "network/pairing/payloads.hpp"

namespace parimonde::desktop::joining {

namespace join = network::join;
using network::NetworkError;
using network::pairing::Step;
using network::pairing::Stepped;

Result<join::ClientPair> client_of(const Joining& joining) {
  join::ClientPair pair = TRY(join::client(joining.client_settings));
  // Set after the client is built, so this state's patience replaces the one it came with.
  pair.patience = joining.patience;
  return pair;
}

// `base_` is derived from the member `at_`, not from the moved-from parameter, which relies on
// `at_` being declared first.
Attempt::Attempt(network::Where at, join::ClientPair client, join::Knocked knocked,
                 std::optional<Seat> seat)
    : at_(std::move(at)),
      base_(at_.url()),
      client_(std::move(client)),
      knocked_(std::move(knocked)),
      kept_(std::move(seat)) {}

std::string Attempt::decision() const {
  std::lock_guard lock(mutex_);
  return decision_;
}

std::optional<std::string> Attempt::digits() const {
  std::lock_guard lock(mutex_);
  return digits_;
}

Result<void> Attempt::offer(const std::string& decision, const comparators::Judge& judge,
                            const Instance& machine) {
  const auto& keys = knocked_.keys;
  std::optional<std::string> previous;
  if (kept_) previous = keys.channel.replacing(*kept_);
  const network::pairing::Request request{decision, judge,
                                          comparators::serve::Instance{machine.name, machine.id},
                                          keys.nonce_text(), std::move(previous)};
  const auto sealed = TRY(keys.channel.seal(request.serialize()));
  const Step offer{Step::Offer{knocked_.exchange, sealed}};
  const Stepped answer = TRY(on_network(join::step(client_, base_, offer)));
  if (const auto* refused = std::get_if<Stepped::Refused>(&answer.kind))
    return std::unexpected(join::unproven(refused->because));
  const auto* showing = std::get_if<Stepped::Showing>(&answer.kind);
  if (!showing)
    return std::unexpected(
        NetworkError::unexpected("expected to be put on the host's screen, got " + answer.debug()));
  // Worked out before anything is recorded, so a failure here leaves the recorded fields as they
  // were.
  std::string digits = TRY(keys.digits(decision, showing->sealed));
  std::lock_guard lock(mutex_);
  decision_ = decision;
  // The first digits stay: a second offer on the same attempt would replace the decision and judge
  // but not these.
  if (!digits_) digits_ = std::move(digits);
  offered_ = judge;
  return {};
}

Result<Outcome> Attempt::asked() {
  const Step await{Step::Await{knocked_.exchange}};
  const Stepped answer = TRY(on_network(join::step(client_, base_, await)));
  if (std::holds_alternative<Stepped::Waiting>(answer.kind)) return Outcome{StillWaiting{}};
  if (const auto* refused = std::get_if<Stepped::Refused>(&answer.kind))
    return std::unexpected(join::unproven(refused->because));
  const auto* admitted = std::get_if<Stepped::Admitted>(&answer.kind);
  if (!admitted)
    return std::unexpected(NetworkError::unexpected("expected an answer, got " + answer.debug()));

  std::optional<comparators::Judge> judge;
  std::string decision;
  {
    std::lock_guard lock(mutex_);
    judge = offered_;
    decision = decision_;
  }
  if (!judge) return std::unexpected(NetworkError::unexpected(std::string(kAdmittedUnoffered)));
  const auto& channel = knocked_.keys.channel;
  std::optional<network::pairing::PeerSecret> secret;
  // The secret is optional, and without one the admission still goes through. One that is sent but
  // cannot be opened or read fails the poll.
  if (admitted->peer)
    secret = TRY(network::pairing::PeerSecret::read(TRY(channel.open(*admitted->peer))));
  using comparators::serve::Reply;
  auto welcome = Reply::deserialize(TRY(channel.open(admitted->sealed)));
  if (!welcome) return std::unexpected(NetworkError(welcome.error()));
  const auto* joined = std::get_if<Reply::Joined>(&welcome->kind);
  if (!joined)
    return std::unexpected(NetworkError::unexpected("expected a welcome, got " + shown(*welcome)));
  Admission admission{std::move(*judge), joined->senses, joined->criterion,
                      joined->criterion_version, secret};
  // The connection gets its own copies of the client and channel, so it does not need the attempt
  // to stay alive.
  return Outcome{std::make_shared<Connection>(base_, std::move(decision), joined->token, client_,
                                              channel, std::move(admission))};
}

}  // namespace parimonde::desktop::joining
