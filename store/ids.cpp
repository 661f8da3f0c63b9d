// Identifiers minted by the store: a prefix and a fresh random UUID.
#include "store/store.hpp"
#include "support/random.hpp"

namespace parimonde::store {

namespace {

Result<std::string> mint(std::string_view prefix) {
  auto id = support::new_id(prefix);
  if (!id) return std::unexpected(StoreError::refused(id.error().message));
  return std::move(*id);
}

}  // namespace

Result<std::string> Store::new_decision_id() const { return mint(support::kDecisionPrefix); }
Result<std::string> Store::new_candidate_id() const { return mint(support::kCandidatePrefix); }
Result<std::string> Store::new_event_id() const { return mint(support::kEventPrefix); }

}  // namespace parimonde::store
