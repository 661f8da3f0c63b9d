/*
 * Starts a host server and manages the pairing code its connections share. Host::start_limited
 * draws the first code, builds one Served, ties the router's handlers to it and only then opens
 * the listeners. The handlers and the returned Host share that Served, and a failure on the way
 * comes back as a StartError.
 */
#include "network/host/served.hpp"

#include "network/host/ask.hpp"
#include "network/host/listeners.hpp"
#include "network/host/pair.hpp"
#include "network/host/same.hpp"
#include "network/pairing/handshake.hpp"
#include "network/pairing/messages.hpp"
#include "support/os_error.hpp"

namespace parimonde::network::host {

std::string Fault::message() const {
  if (const auto* lock = std::get_if<PoisonedLock>(&fault_)) return lock->message();
  return std::get<NetworkError>(fault_).message();
}

std::string StartError::message() const {
  if (const auto* system = std::get_if<std::error_code>(&fault_))
    return support::os_error_sentence(*system);
  return std::get<Fault>(fault_).message();
}

// Members are initialised in declaration order, so admissions and sources copy c.monotonic before
// clocks moves from c. Declaring clocks ahead of them would hand them a moved-from function.
Served::Served(std::shared_ptr<Hosting> h, const Limits& l, Clocks c, Codes codes,
               Codeword first)
    : admissions("admissions", c.monotonic),
      pairing_code("the pairing code", std::move(first)),
      peer_secrets("peer secrets"),
      sources("sources", c.monotonic),
      hosting(std::move(h)),
      limits(l),
      clocks(std::move(c)),
      codes_(std::move(codes)) {}

Faulty<Codeword> Served::mint() const {
  auto code = codes_();
  if (!code) return std::unexpected(Fault(std::move(code.error())));
  return Codeword::mint(std::move(*code), clocks);
}

Faulty<Codeword> Served::codeword() {
  auto lock = TRY(pairing_code.lock());
  if (lock->expired(clocks.monotonic())) *lock = TRY(mint());
  return *lock;
}

Faulty<std::string> Served::knock() {
  auto lock = TRY(pairing_code.lock());
  // Read under the lock, so that knocks join the log in time order and proven() finds the newest
  // at its back.
  const Instant now = clocks.monotonic();
  if (lock->worn(now)) *lock = TRY(mint());
  lock->knocks.push_back(now);
  return lock->code;
}

Locked<void> Served::proven(std::string_view code, const Address& source) {
  {
    // The inner block releases "sources" before the code's lock is taken, which keeps to one lock
    // at a time.
    auto tallies = TRY(sources.lock());
    tallies->by_address.retract(source);
    if (const auto prefix = prefix_of(source)) tallies->by_prefix.retract(*prefix);
  }
  auto lock = TRY(pairing_code.lock());
  // If the code was replaced since the knock, the new code's log is left alone, though the tallies
  // above were still reduced.
  if (same(code, lock->code) && !lock->knocks.empty()) lock->knocks.pop_back();
  return {};
}

Faulty<Codeword> Served::replace_code() {
  // Minted before locking, so a failure leaves the code in force untouched and nobody waits for
  // the random source behind this lock.
  Codeword fresh = TRY(mint());
  auto lock = TRY(pairing_code.lock());
  *lock = fresh;
  return fresh;
}

Locked<std::vector<Pending>> Served::pending() {
  auto lock = TRY(admissions.lock());
  return lock->pending();
}

support::Result<Host, StartError> Host::start(std::shared_ptr<Hosting> hosting,
                                              std::uint16_t port) {
  return start_limited(std::move(hosting), port, Limits{});
}

support::Result<Host, StartError> Host::start_limited(std::shared_ptr<Hosting> hosting,
                                                      std::uint16_t port, const Limits& limits,
                                                      Clocks clocks) {
  auto first = pairing::pairing_code();
  if (!first) return std::unexpected(StartError(Fault(std::move(first.error()))));
  // clocks is copied both times, because Served and the first code each need it.
  auto served = std::make_shared<Served>(std::move(hosting), limits, clocks,
                                         pairing::pairing_code,
                                         Codeword::mint(std::move(*first), clocks));
  Router router;
  // Both handlers hold served by shared_ptr, so it outlives a dropped Host.
  router.pair = [served](const Peer& peer, std::string_view body) -> Router::PairOutcome {
    auto step = pairing::Step::deserialize(body);
    if (!step) return NotTheRecord{step.error().describe()};
    auto stepped = pair(*served, peer.ip, std::move(*step));
    if (!stepped) return stepped.error();
    return json_answer(stepped->serialize());
  };
  router.ask = [served](const Peer& peer, const boost::beast::http::fields& head,
                        Body& body) { return ask(*served, peer, head, body); };
  auto listening = listen(port, limits, std::move(router));
  if (!listening) return std::unexpected(StartError(listening.error()));
  return Host{listening->address, std::move(served)};
}

}  // namespace parimonde::network::host
