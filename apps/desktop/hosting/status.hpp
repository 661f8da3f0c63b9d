// The host's whole visible state in one record, which every hosting command answers: the
// pairing code and when it stops working, where this machine is reached, whether it is
// announced, the decisions on offer, the judges at each desk with their work in hand and
// done, and the requests waiting for the host's user to compare six digits.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include "apps/desktop/core/app_state.hpp"
#include "apps/desktop/hosting/error.hpp"
#include "apps/desktop/hosting/running.hpp"
#include "comparators/judge.hpp"
#include "network/host/admissions.hpp"
#include "network/offer.hpp"
#include "support/json_write.hpp"

namespace parimonde::desktop::hosting {

// One judge at one desk.
struct AtTheDesk {
  std::string decision;
  std::string layer;
  std::string id;
  std::string identity;  // its seat name
  comparators::JudgeKind kind = comparators::JudgeKind::Person;
  std::uint64_t holding = 0;   // the desk's leases out to it
  std::uint64_t answered = 0;  // the decision's events attributed to its seat name

  bool operator==(const AtTheDesk&) const = default;
};

// All empty (nulls, false, no entries) when nothing is hosted.
struct HostingStatus {
  std::optional<std::string> code;
  std::optional<std::uint64_t> expires;  // wall clock, milliseconds since the epoch
  std::optional<std::uint16_t> port;
  std::optional<std::string> address;
  bool advertised = false;
  std::optional<std::string> handle;
  std::vector<network::Offer> offers;
  std::vector<AtTheDesk> judges;
  std::vector<network::host::Pending> requests;  // oldest first

  bool operator==(const HostingStatus&) const = default;
};

// Compact, keys in the order above; AtTheDesk {"decision","layer","id","identity","kind",
// "holding","answered"}.
void write(support::json::Writer& w, const HostingStatus& status);
std::string status_text(const HostingStatus& status);

// Built afresh from the running server, its `Hosted` and the store, which are read and
// counted on every call; the empty record with nothing hosted. An expired code is
// replaced first. Fails only on a poisoned lock, or no random value for a new code.
Result<HostingStatus> status(const std::optional<Running>& running, GuardedStore& store);

}  // namespace parimonde::desktop::hosting
