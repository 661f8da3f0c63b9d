/*
 * Takes a judge from its first knock to admission, one step per call, with the table of exchanges
 * carrying the state between calls. `knock` stores an `Open` exchange under a fresh id; `offer`
 * turns it into a `Waiting` one, `what_is_offered` uses it up, and `await` reports the state it
 * has reached. A knock stays counted against its source until `served.proven` is called, which
 * happens once a sealed message opens, or when the host itself could not go on. Refusals are
 * ordinary `Stepped` values; the error side of `Locked` carries a poisoned lock and nothing else.
 */
#include "network/host/pair.hpp"

#include <algorithm>
#include <optional>
#include <utility>
#include <vector>

#include "network/host/same.hpp"
#include "network/offer.hpp"
#include "network/pairing/base64.hpp"
#include "network/pairing/handshake.hpp"
#include "network/pairing/payloads.hpp"
#include "network/pairing/peer_keys.hpp"
#include "support/random.hpp"

namespace parimonde::network::host {

namespace {

using pairing::Step;
using pairing::Stepped;

// Spent evenly, it takes twenty addresses with 5 knocks each to use up the 100 of one /64.
constexpr std::size_t kKnocksOfAnAddress = 5;
constexpr std::size_t kKnocksOfAPrefix = 100;
// Characters, not bytes: 64 characters of UTF-8 can take up to 256 bytes.
constexpr std::size_t kIdentityChars = 64;
constexpr std::size_t kIdChars = 256;
constexpr std::uint64_t kConcurrency = 16;

Stepped refused(std::string_view because) {
  return Stepped{Stepped::Refused{std::string(because)}};
}
// A failure that carries a message of its own, as the judge shows it.
Stepped refused(const NetworkError& error) {
  return refused(NetworkError::unexpected(error.text()).message());
}

Result<std::string> fresh_id() {
  auto id = support::uuid_v4();
  if (!id) return std::unexpected(NetworkError::unexpected(id.error().message));
  return std::move(*id);
}

// The source is counted before any key agreement, so a refused source costs the host little work.
Locked<Stepped> knock(Served& served, const Address& source, const Step::Knock& step) {
  {
    // The block ends the hold on `sources` before `served.knock()` or the table needs a lock of
    // its own.
    auto tallies = TRY(served.sources.lock());
    bool allowed = tallies->by_address.attempt(source, kKnocksOfAnAddress);
    // A source already refused under its address is not tried under its prefix, so it uses up
    // nothing of its neighbours' allowance.
    if (const auto prefix = prefix_of(source); allowed && prefix) {
      if (!tallies->by_prefix.attempt(*prefix, kKnocksOfAPrefix)) {
        tallies->by_address.retract(source);  // the knock then counts nowhere
        allowed = false;
      }
    }
    if (!allowed) return refused(kBusy);
  }
  auto in_force = served.knock();
  if (!in_force) {
    // A poisoned lock ends the task without an answer; any other failure is told to the judge as a
    // refusal.
    if (const auto* lock = in_force.error().poisoned()) return std::unexpected(*lock);
    return refused(NetworkError::unexpected(in_force.error().message()));
  }
  // The exchange keeps the code it was knocked under, so later steps credit and count against that
  // code even if another is in force by then.
  const std::string code = std::move(*in_force);
  // A malformed message is no guess at the code: the knock is taken back.
  const auto undone = [&](const NetworkError& error) -> Locked<Stepped> {
    TRY(served.proven(code, source));
    return refused(error);
  };
  auto answer = pairing::answer_knock(code, step.pake);
  if (!answer) return undone(answer.error());
  auto id = fresh_id();
  if (!id) return undone(id.error());
  // Carried out of the block because `served.proven` has to wait until `admissions` is released.
  bool full = false;
  {
    auto admissions = TRY(served.admissions.lock());
    // Swept before the size is read, so whatever this removes no longer takes up room.
    admissions->sweep();
    auto& table = admissions->exchanges;
    // At 512 entries the `Open` one touched longest ago makes way: with `Open` ones touched at 10,
    // 12 and 11, the one from 10 goes and the new one brings the table back to 512. Exchanges in
    // another state are never dropped here, so when none is `Open` the knock is refused.
    if (table.size() >= kExchanges) {
      auto oldest = table.end();
      for (auto it = table.begin(); it != table.end(); ++it)
        if (std::holds_alternative<Asked::Open>(it->second.asked.state) &&
            (oldest == table.end() || it->second.touched < oldest->second.touched))
          oldest = it;
      if (oldest == table.end())
        full = true;
      else
        table.erase(oldest);
    }
    if (!full)
      table.insert_or_assign(*id, Exchange{code,
                                           {},
                                           Asked{Asked::Open{}},
                                           admissions->now(),
                                           std::move(answer->answered),
                                           source,
                                           false});
  }
  if (full) {
    TRY(served.proven(code, source));
    return refused(kBusy);
  }
  return Stepped{Stepped::Answered{std::move(*id), std::move(answer->pake),
                                   std::move(answer->commitment), std::move(answer->proof)}};
}

// The host's side of an `Open` exchange, copied out of the table.
struct Knocked {
  pairing::Answered answered;
  std::string code;
  Address source;
};

// Looks the exchange up, `Open` only; with `spend`, it leaves the table.
Locked<std::optional<Knocked>> open_exchange(Served& served, std::string_view id, bool spend) {
  // An unknown id and an exchange past `Open` look the same to the caller. With `spend`, finding
  // and erasing share one hold of the lock, so of two calls with the same id only one gets the
  // exchange.
  auto admissions = TRY(served.admissions.lock());
  admissions->sweep();
  const auto it = admissions->exchanges.find(id);
  if (it == admissions->exchanges.end() ||
      !std::holds_alternative<Asked::Open>(it->second.asked.state))
    return std::nullopt;
  // Copied before the erase, which leaves `it` invalid.
  Knocked out{it->second.answered, it->second.code, it->second.source};
  if (spend) admissions->exchanges.erase(it);
  return out;
}

// Ends the exchange and passes on the answer the caller has already made. After a failed offer the
// judge has to knock again, and that knock is counted.
Locked<Stepped> spent(Served& served, std::string_view id, Stepped answer) {
  auto admissions = TRY(served.admissions.lock());
  admissions->spend(id);
  return answer;
}

void adjust(comparators::Judge& judge) {
  judge.concurrency = std::min(judge.concurrency, kConcurrency);
  clamp(judge.identity, kIdentityChars);
  clamp(judge.id, kIdChars);
  // `unique` drops only neighbouring equals, hence the sort: 3, 1, 3 becomes 1, 3, 3 and then 1,
  // 3.
  std::sort(judge.senses.begin(), judge.senses.end());
  judge.senses.erase(std::unique(judge.senses.begin(), judge.senses.end()), judge.senses.end());
}

// The caller holds the `admissions` lock while this walks the table.
std::size_t waiting_of(const Admissions& admissions, std::string_view code) {
  std::size_t n = 0;
  for (const auto& [id, e] : admissions.exchanges)
    if ((std::holds_alternative<Asked::Waiting>(e.asked.state) ||
         std::holds_alternative<Asked::Seating>(e.asked.state)) &&
        e.code == code)
      ++n;
  return n;
}

// Works on a copy of the exchange between short holds of the lock, so the table may change
// meanwhile; the last block checks the state again before it writes.
Locked<Stepped> offer(Served& served, const Step::Offer& step) {
  auto knocked = TRY(open_exchange(served, step.exchange, false));
  if (!knocked) return refused(kNotOpen);
  std::optional<pairing::Request> request;
  if (auto opened = knocked->answered.channel.open(step.sealed))
    if (auto read = pairing::Request::deserialize(*opened)) request = std::move(*read);
  // A message that does not open and one that opens to something unreadable get the same answer.
  if (!request) return spent(served, step.exchange, refused(pairing::kWrongCode));

  // The flag is tested and set under the lock, so two offers racing on one exchange give its knock
  // back only once.
  bool first_proof = false;
  {
    auto admissions = TRY(served.admissions.lock());
    if (const auto it = admissions->exchanges.find(step.exchange);
        it != admissions->exchanges.end() && !it->second.proven)
      it->second.proven = first_proof = true;
  }
  if (first_proof) TRY(served.proven(knocked->code, knocked->source));

  // The length is tested first, so an overlong decision never reaches the hosting interface.
  if (request->decision.size() > kDecisionBytes || !served.hosting->question(request->decision))
    return spent(served, step.exchange, refused(kNotOffering));

  // Done before the comparisons below, so the judge id matched against earlier admissions is the
  // shortened one that gets stored.
  adjust(request->judge);
  if (request->instance) {
    clamp(request->instance->name, kIdentityChars);
    clamp(request->instance->id, kIdChars);
  }
  // Digits and reveal are both made before the table changes, so a failure here leaves no
  // `Waiting` request behind.
  auto digits = knocked->answered.digits(request->decision, request->nonce);
  if (!digits) return spent(served, step.exchange, refused(digits.error()));
  auto reveal = knocked->answered.reveal();
  if (!reveal) return spent(served, step.exchange, refused(reveal.error()));

  // A returning judge's proof, weighed against the seats of its earlier admissions to this
  // decision with no lock held.
  std::vector<std::string> proved;
  if (request->previous) {
    std::vector<std::pair<std::string, pairing::Agreed>> earlier;
    {
      auto admissions = TRY(served.admissions.lock());
      for (const auto& [token, a] : admissions->admitted)
        if (a.judge == request->judge.id && a.decision == request->decision)
          earlier.emplace_back(token, a.channel);
    }
    for (const auto& [token, channel] : earlier)
      if (knocked->answered.channel.replaces(channel, *request->previous)) proved.push_back(token);
  }

  {
    auto admissions = TRY(served.admissions.lock());
    request->judge.identity =
        admissions->seat_as(request->decision, request->judge.id, request->judge.identity, proved);
    // This exchange is still `Open` and not in the count: with 8 waiting under the code, the ninth
    // is refused and spent.
    if (waiting_of(*admissions, knocked->code) >= kWaitingOfACode) {
      admissions->spend(step.exchange);
      return refused(kBusy);
    }
    // The exchange may have been swept, dropped for a newer knock or taken by another offer since
    // it was copied.
    const auto it = admissions->exchanges.find(step.exchange);
    if (it == admissions->exchanges.end() ||
        !std::holds_alternative<Asked::Open>(it->second.asked.state))
      return refused(kNotOpen);
    const Instant now = admissions->now();
    it->second.touched = now;
    it->second.decision = request->decision;
    it->second.asked.state =
        Asked::Waiting{std::move(request->judge), std::move(*digits), std::move(request->instance),
                       std::move(request->previous), now};
  }
  return Stepped{Stepped::Showing{std::move(*reveal)}};
}

// No `proven` flag is needed here: the exchange has left the table, so no second call can give the
// knock back. If the message does not open, the knock stays counted.
Locked<Stepped> what_is_offered(Served& served, const Step::WhatIsOffered& step) {
  auto knocked = TRY(open_exchange(served, step.exchange, true));  // spent whatever follows
  if (!knocked) return refused(kNotOpen);
  auto opened = knocked->answered.channel.open(step.sealed);
  if (!opened || !pairing::Enquiry::deserialize(*opened)) return refused(pairing::kWrongCode);
  TRY(served.proven(knocked->code, knocked->source));
  auto sealed = knocked->answered.channel.seal(offers_text(served.hosting->offered()));
  if (!sealed) return refused(sealed.error());
  return Stepped{Stepped::Offered{std::move(*sealed)}};
}

Locked<Stepped> await(Served& served, const Step::Await& step) {
  auto admissions = TRY(served.admissions.lock());
  admissions->sweep();
  const auto it = admissions->exchanges.find(step.exchange);
  if (it == admissions->exchanges.end()) return refused(kNoLongerWaiting);
  Exchange& e = it->second;
  // Answered before `touched` is renewed, so asking again does not refresh a refused request.
  if (const auto* no = std::get_if<Asked::Refused>(&e.asked.state)) return refused(no->because);
  // Each question renews the time by which `knock` picks the exchange to drop.
  e.touched = admissions->now();
  if (std::holds_alternative<Asked::Open>(e.asked.state)) return refused(kNothingOffered);
  const auto* ready = std::get_if<Asked::Ready>(&e.asked.state);
  // `Waiting` and `Seating` both end here, and the judge asks again later.
  if (!ready) return Stepped{Stepped::Waiting{}};
  auto reply = e.answered.channel.seal(ready->reply.serialize());
  if (!reply) return refused(reply.error());
  auto secret = e.answered.channel.seal(ready->secret.text());
  if (!secret) return refused(secret.error());
  // The entry stays in the table, so a judge who missed this answer can ask again and have it
  // sealed anew.
  return Stepped{Stepped::Admitted{std::move(*reply), std::move(*secret)}};
}

Locked<Stepped> peer(Served& served, const Step::Peer& step) {
  const auto secrets = served.hosting->joined_secrets();
  auto own = pairing::Offering::make();
  if (!own) return refused(own.error());
  // Taken now because `as_serving` below consumes `own`.
  std::string own_public = own->public_text();
  auto theirs = pairing::public_key(step.public_key);
  if (!theirs) return refused(theirs.error());
  auto peers = std::move(*own).as_serving(*theirs, secrets);
  if (!peers) return refused(peers.error());
  auto id = fresh_id();
  if (!id) return refused(id.error());
  {
    auto admissions = TRY(served.admissions.lock());
    admissions->sweep();
    auto& table = admissions->peer_exchanges;
    // Unlike `knock`, this always makes room: the entry with the earliest `since` goes, whatever
    // its progress. A full table is not empty, so `begin()` is a valid start.
    if (table.size() >= kPeerExchanges) {
      auto oldest = table.begin();
      for (auto it = table.begin(); it != table.end(); ++it)
        if (it->second.since < oldest->second.since) oldest = it;
      table.erase(oldest);
    }
    table.insert_or_assign(*id, Fetching{std::move(*peers), admissions->now()});
  }
  return Stepped{Stepped::Begun{std::move(*id), std::move(own_public)}};
}

}  // namespace

// Counts the bytes that start a character and cuts just before the one numbered `n`, so no
// character is split: "aéb" with `n` = 2 is cut at byte 3, leaving "aé". Shorter text is
// unchanged.
void clamp(std::string& text, std::size_t n) {
  std::size_t chars = 0;
  for (std::size_t i = 0; i < text.size(); ++i) {
    if ((static_cast<unsigned char>(text[i]) & 0xC0) == 0x80) continue;  // inside a character
    if (chars++ == n) {
      text.resize(i);
      return;
    }
  }
}

// Only a knock uses `source`; later steps credit the address stored with the exchange, even if
// they arrive from another one.
Locked<Stepped> pair(Served& served, const Address& source, Step step) {
  return std::visit(
      [&](auto& kind) -> Locked<Stepped> {
        using K = std::decay_t<decltype(kind)>;
        // Each kind of step needs a branch that returns: a kind without one would run off the end
        // of the lambda with no value.
        if constexpr (std::is_same_v<K, Step::Begin>) return refused(kOtherVersion);
        if constexpr (std::is_same_v<K, Step::Knock>) return knock(served, source, kind);
        if constexpr (std::is_same_v<K, Step::Offer>) return offer(served, kind);
        if constexpr (std::is_same_v<K, Step::WhatIsOffered>) return what_is_offered(served, kind);
        if constexpr (std::is_same_v<K, Step::Await>) return await(served, kind);
        if constexpr (std::is_same_v<K, Step::Peer>) return peer(served, kind);
      },
      step.kind);
}

}  // namespace parimonde::network::host
