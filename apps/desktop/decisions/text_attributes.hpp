// What a person types as a fact of a candidate, takes away, or vouches for. A typed value
// is always text, stored exactly as sent under the key exactly as sent; it never passes
// for something a document said: over a value that came from elsewhere (extracted,
// inferred, imported) it becomes the override beside it, the value with its source and
// citation staying underneath, and the row turns CORRECTED. Only where there was no row,
// or the row was already the person's own, does the typing become the value, born
// CONFIRMED.
//
// Each is one command of the log (its inverse is the log's: the old row back whole, or the
// old review state) and answers the decision's view rebuilt afterwards. Removing or
// confirming a key the candidate lacks changes nothing and cannot be undone, yet is a step
// of the history. The caller must not hold the store's lock.
#pragma once

#include <string_view>

#include "apps/desktop/core/app_state.hpp"
#include "apps/desktop/decisions/error.hpp"
#include "apps/desktop/decisions/view.hpp"
#include "kernel/ids.hpp"

namespace parimonde::desktop::decisions {

// Holds the lock from reading the row to the commit, so that the choice between override
// and replacement is made on the row that is written.
Result<DecisionView> set_text_attribute(GuardedStore& store, std::string_view decision,
                                        const kernel::CandidateId& candidate, std::string_view key,
                                        std::string_view text);

Result<DecisionView> remove_text_attribute(GuardedStore& store, std::string_view decision,
                                           const kernel::CandidateId& candidate,
                                           std::string_view key);

// The value, its override and its source stay; only the review state becomes CONFIRMED.
Result<DecisionView> confirm_attribute(GuardedStore& store, std::string_view decision,
                                       const kernel::CandidateId& candidate, std::string_view key);

}  // namespace parimonde::desktop::decisions
