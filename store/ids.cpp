/*
 * Each public function only picks a prefix and passes it to one shared helper, so a failing random
 * source becomes a Refused error in a single place.
 */
#include "store/ids.hpp"

#include "support/random.hpp"

namespace parimonde::store {

namespace {

Result<std::string> mint(std::string_view prefix) {
  auto id = support::new_id(prefix);
  if (!id) return std::unexpected(StoreError::refused(id.error().message));
  return std::move(*id);
}

}  // namespace

Result<std::string> new_decision_id() { return mint(support::kDecisionPrefix); }
Result<std::string> new_candidate_id() { return mint(support::kCandidatePrefix); }
Result<std::string> new_event_id() { return mint(support::kEventPrefix); }

}  // namespace parimonde::store
