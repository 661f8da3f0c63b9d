// The state behind pairing and admission, kept under the server's lock "admissions":
//
//   exchanges       exchange id → Exchange: knocked pairings in progress (at most 512)
//   peer_exchanges  peer exchange id (also its bearer token) → Fetching (at most 512)
//   admitted        token → Admitted: the judges admitted, for as long as the server runs
//   seats           decision → judge id → seat name, kept across restarts in "seats.json"
//
// Every table is ordered by key, bytes compared. Every operation expects the caller to
// hold the lock, and none fails: an unknown id or token yields nothing or no change.
#pragma once

#include <cstdint>
#include <functional>
#include <map>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <utility>
#include <variant>
#include <vector>

#include "comparators/judge.hpp"
#include "comparators/serve.hpp"
#include "network/host/addresses.hpp"
#include "network/host/clocks.hpp"
#include "network/pairing/channel.hpp"
#include "network/pairing/handshake.hpp"
#include "network/pairing/payloads.hpp"

namespace parimonde::network::host {

// What a judge has asked on an exchange.
struct Asked {
  // Knocked, nothing asked yet: the only state that takes an offer or an enquiry.
  struct Open {};
  // The request awaiting the host user's confirmation.
  struct Waiting {
    comparators::Judge judge;  // as the offer step adjusted it
    std::string digits;
    std::optional<comparators::serve::Instance> instance;
    std::optional<std::string> previous;  // the proof of a previous seat
    Instant since;
  };
  // Confirmed; the judge is being seated.
  struct Seating {
    std::string judge;  // its id
    Instant since;
  };
  // The admission, ready for the judge's next "await".
  struct Ready {
    comparators::serve::Reply reply;
    pairing::PeerSecret secret;  // the decision's
  };
  struct Refused {
    std::string because;
  };

  std::variant<Open, Waiting, Seating, Ready, Refused> state;
};

struct Exchange {
  std::string code;      // the pairing code in force at the knock
  std::string decision;  // empty until the offer
  Asked asked;
  Instant touched;  // the knock, the offer, and every "await" but on a refusal
  pairing::Answered answered;  // the host's side of the knock: channel, six-digit key, number
  Address source;              // the knock's
  bool proven = false;  // set once, when the judge's request first opened
};

// A peer machine's exchange: one channel per peer secret known when it began.
struct Fetching {
  std::vector<std::pair<std::string, pairing::Agreed>> peers;  // by decision id, in order
  Instant since;  // renewed by every look-up on "/ask"
};

struct Admitted {
  std::string judge;     // the judge id
  std::string decision;  // the decision it was admitted to
  Instant heard;         // the admission, then each ask that opened under its token
  pairing::Agreed channel;  // copies share the counter and the replay window
  Address address;          // the exchange's source, then each opened ask's
  std::string seat;         // the name it was seated under
};

// One `Waiting` exchange as the host's user sees it.
struct Pending {
  std::string request;  // the exchange id
  std::string decision;
  comparators::Judge judge;
  std::string digits;
  std::uint64_t waiting = 0;  // whole seconds since the request began to wait

  bool operator==(const Pending&) const = default;
};

// {"request","decision","judge","digits","waiting"} in that order.
void write(support::json::Writer& w, const Pending& pending);

struct Seated {
  bool taken = false;               // another exchange seats this judge at this decision
  std::vector<std::string> tokens;  // the judge's earlier admissions there, in key order
};

class Admissions {
 public:
  static constexpr std::chrono::seconds kWaitingLife{120};  // Waiting and Seating
  static constexpr std::chrono::seconds kLife{600};         // the other states, peers

  explicit Admissions(std::function<Instant()> monotonic) : monotonic_(std::move(monotonic)) {}

  // Removes the exchanges and peer exchanges whose time has run out: whole seconds since
  // `since` (Waiting, Seating) or `touched` (the others) reaching their limit; one whose
  // start is later than now stays.
  void sweep();
  // Removes the exchange only while it is `Open`.
  void spend(std::string_view exchange);
  // Sweeps, then lists the `Waiting` exchanges, oldest first, ids in order among equals.
  std::vector<Pending> pending();

  Seated seated(std::string_view judge, std::string_view decision,
                std::string_view exchange) const;

  // The name to seat `judge` under at `decision`: the one kept for it, else `identity`
  // trimmed, followed when another judge holds it (compared trimmed and lower-cased) by
  // " (2)", " (3)", … whichever is first free. While `judge` holds admissions to `decision`,
  // a name it holds is given back only to a request that proved that admission (`proved`:
  // the tokens whose seat the request's proof matched), which gets the name the admission
  // was seated under; otherwise it gets a new name, its kept one and those of its
  // admissions counting as taken. A seat put back from the seats file has no admission in
  // memory, so its judge id gets it.
  std::string seat_as(std::string_view decision, std::string_view judge,
                      std::string_view identity, std::span<const std::string> proved) const;
  // Records the seat unless the judge already has one at that decision.
  void seat(std::string_view decision, std::string_view judge, std::string_view name);

  // A copy of the admission under `token` (its channel shared), looked for in time that
  // does not depend on which entry, if any, matches.
  std::optional<Admitted> session(std::string_view token) const;
  // Removes the judge's admissions to that decision and answers them with their tokens, so
  // that what they still hold can be freed.
  std::vector<std::pair<std::string, Admitted>> drop_earlier(std::string_view judge,
                                                             std::string_view decision);
  void admit(std::string token, Admitted admitted);

  Instant now() const { return monotonic_(); }

  std::map<std::string, Exchange, std::less<>> exchanges;
  std::map<std::string, Fetching, std::less<>> peer_exchanges;
  std::map<std::string, Admitted, std::less<>> admitted;
  std::map<std::string, std::map<std::string, std::string, std::less<>>, std::less<>> seats;

 private:
  std::function<Instant()> monotonic_;
};

// Nothing when `ask` stays inside an admission of `judge` to `decision`, else the refusal.
std::optional<std::string_view> admitted_to(const comparators::serve::Ask& ask, std::string_view judge,
                                            std::string_view decision);

inline constexpr std::string_view kAnotherJudgesName =
    "that ask is in another judge's name, and this connection is not theirs";
inline constexpr std::string_view kAnotherDecision =
    "this connection was admitted to a different decision";

}  // namespace parimonde::network::host
