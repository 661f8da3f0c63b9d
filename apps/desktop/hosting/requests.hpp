// What the host's user does with the requests waiting for a comparison of six digits:
// confirming one (the only place a judge is admitted), refusing one, and replacing the
// pairing code. Each expects the caller to hold the hosting slot.
#pragma once

#include <chrono>
#include <string_view>

#include "apps/desktop/core/app_state.hpp"
#include "apps/desktop/hosting/error.hpp"
#include "apps/desktop/hosting/running.hpp"

namespace parimonde::desktop::hosting {

inline constexpr std::string_view kAlreadyJoined =
    "somebody is already joined to that decision under this judge's name. Try again once "
    "they have left";
inline constexpr std::string_view kNotConfirmed = "the person hosting did not confirm that request";

// How long an earlier admission of the same judge to the decision must have been silent
// before a new request of that judge is let in without the proof of its seat; longer while
// that judge is in the middle of a pair there.
inline constexpr std::chrono::seconds kHeardWithin{60};
inline constexpr std::chrono::seconds kHeardWithinHolding{960};

// Admits the judge of the waiting request `request` unless another admission of that judge
// to the decision stands against it: seated under its seat name, joined at its desk
// through `Hosted`, given a fresh token and the decision's peer secret, its earlier
// admissions there and their pairs dropped. A refusal goes to the judge's machine, not
// here. A request that is not waiting (unknown, swept, settled) changes nothing. The seats
// file is written whenever the request was settled.
Result<void> confirm(Running& running, const AppState& app, std::string_view request);

// The waiting request refused; any other state, or none, left alone.
Result<void> refuse(Running& running, std::string_view request);

// A fresh pairing code in force; admissions, tokens and requests untouched.
Result<void> new_code(Running& running);

}  // namespace parimonde::desktop::hosting
