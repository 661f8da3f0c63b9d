// Finding what a host offers, joining it and awaiting its user's confirmation.
//
// `offered_at` knocks with the pairing code, asks what is offered over the channel the
// knock opened and answers the list; nothing is kept. `join_host` lets go of whatever this
// window held, knocks, offers the sealed join request and answers the six digits as soon
// as the host shows them; `admitted_yet` asks the host once whether the request was
// confirmed and, when it was, makes the connection every judging command uses. A poll
// whose attempt was let go while it was out answers "given_up" and keeps nothing but the
// seat. No lock is held while the host is asked. All three wait on the network: never on
// the window's thread.
#pragma once

#include <functional>
#include <string>
#include <string_view>
#include <vector>

#include "apps/desktop/core/named.hpp"
#include "apps/desktop/gathering/gathered.hpp"
#include "apps/desktop/joining/joining.hpp"
#include "comparators/judge.hpp"
#include "network/offer.hpp"
#include "network/where.hpp"
#include "support/json_write.hpp"

namespace parimonde::desktop::joining {

inline constexpr std::string_view kOwnHost =
    "This is your own host. Ask a colleague to join from their computer.";
inline constexpr std::string_view kNeedsName =
    "this installation needs a name before it can join anything";
inline constexpr std::string_view kNoDigits = "the host showed no digits to compare";
inline constexpr std::string_view kNothingWaiting = "no request is waiting to be confirmed";

// Whether an address is this machine's own running host.
using OwnHost = std::function<bool(const network::Where&)>;

Result<std::vector<network::Offer>> offered_at(Joining& joining, const OwnHost& own,
                                               const network::Where& at, std::string_view code);

// {"digits", "decision", "at"}.
struct Confirming {
  std::string digits;
  std::string decision;
  network::Where at;
};
void write(support::json::Writer& w, const Confirming& confirming);

Result<Confirming> join_host(Joining& joining, gathering::Gathered& gathered, const Named& named,
                             const OwnHost& own, const network::Where& at,
                             const std::string& decision, std::vector<comparators::Sense> senses,
                             std::string_view code);

// {"decision", "at", "criterion", "criterion_version", "withheld"}.
struct Joined {
  std::string decision;
  network::Where at;
  std::string criterion;
  std::uint32_t criterion_version = 0;
  std::vector<comparators::Sense> withheld;  // offered, not granted, in offered order
};
// {"state": "waiting"}, {"state": "given_up"} or {"state": "in", "joined": Joined}.
struct Admitted {
  enum class State { Waiting, GivenUp, In };
  State state = State::Waiting;
  std::optional<Joined> joined;
};
void write(support::json::Writer& w, const Admitted& admitted);

Result<Admitted> admitted_yet(Joining& joining, gathering::Gathered& gathered);

}  // namespace parimonde::desktop::joining
