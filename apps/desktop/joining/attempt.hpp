// A pairing attempt: one knock at a host, the join request offered on it, and the polls
// for the host's user's answer. Shared between the joining state's `asking` and the poll
// in flight; an attempt is told apart from a later one by its identity alone.
#pragma once

#include <mutex>
#include <optional>
#include <string>
#include <variant>

#include "apps/desktop/core/named.hpp"
#include "apps/desktop/joining/connection.hpp"
#include "apps/desktop/joining/joining.hpp"
#include "comparators/judge.hpp"
#include "network/join/client.hpp"
#include "network/join/knock.hpp"
#include "network/where.hpp"

namespace parimonde::desktop::joining {

inline constexpr std::string_view kAdmittedUnoffered = "admitted without having offered";

// The host has not decided yet.
struct StillWaiting {};
using Outcome = std::variant<StillWaiting, std::shared_ptr<Connection>>;

class Attempt {
 public:
  // Begins from a knock that opened its channel; `seat` is the one kept for this address.
  Attempt(network::Where at, network::join::ClientPair client, network::join::Knocked knocked,
          std::optional<Seat> seat);
  Attempt(const Attempt&) = delete;
  Attempt& operator=(const Attempt&) = delete;

  // Offers the sealed join request for `decision` as `judge` of `machine`, with the return
  // proof when a seat was kept, and keeps the six digits once the host shows them. Waits
  // on the network.
  Result<void> offer(const std::string& decision, const comparators::Judge& judge,
                     const Instance& machine);
  // One poll: the host still waiting, or the connection it admitted. Waits on the network.
  Result<Outcome> asked();

  const network::Where& at() const { return at_; }
  const std::string& base() const { return base_; }
  std::string decision() const;
  std::optional<std::string> digits() const;
  // The seat key of this attempt's channel, which an admission keeps.
  const Seat& seat() const { return knocked_.keys.channel.seat(); }

 private:
  const network::Where at_;
  const std::string base_;
  const network::join::ClientPair client_;
  const network::join::Knocked knocked_;
  const std::optional<Seat> kept_;
  mutable std::mutex mutex_;  // over what was offered and the digits
  std::string decision_;
  std::optional<comparators::Judge> offered_;
  std::optional<std::string> digits_;
};

// The judge client with this state's settings and deadlines.
Result<network::join::ClientPair> client_of(const Joining& joining);

}  // namespace parimonde::desktop::joining
