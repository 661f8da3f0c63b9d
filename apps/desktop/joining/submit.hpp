// Submitting this judge's answer about the pair in hand, named by its lease. An answer is
// refused before anything is sent unless it names, byte for byte, the lease this window
// holds; the lease leaves the hand while the answer is out, so a second press gets "no
// comparison to answer". When the host does not take the answer, the lease goes back into
// hand where it can (so pressing again sends the same answer), is given back when a newer
// pair is held by then, and is dropped after a leave. Waits on the network: never on the
// window's thread.
#pragma once

#include <optional>
#include <string>
#include <string_view>

#include "apps/desktop/joining/joining.hpp"
#include "comparators/judge.hpp"

namespace parimonde::desktop::joining {

inline constexpr std::string_view kNothingToAnswer = "no comparison to answer";
inline constexpr std::string_view kNoLongerInHand =
    "That pair is no longer in your hands. Your answer was not sent.";

// The host's flag: the answer tested a relation it had already worked out.
struct Recorded {
  bool crosscheck = false;
};

Result<Recorded> submit_judgement(Joining& joining, std::string_view lease,
                                  comparators::Verdict verdict, std::optional<std::string> because);

}  // namespace parimonde::desktop::joining
