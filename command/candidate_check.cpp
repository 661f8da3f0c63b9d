/*
 * Answers whether ids and decisions named by a command exist, before anything is written.
 */
#include <algorithm>

#include "command/arms.hpp"
#include "store/candidates.hpp"
#include "store/decisions.hpp"
#include "support/utf8.hpp"

namespace parimonde::command {

store::Result<void> check_candidate(const Context& ctx, const kernel::CandidateId& id) {
  return check_candidates(ctx, std::span(&id, 1));
}

store::Result<void> check_candidates(const Context& ctx, std::span<const kernel::CandidateId> ids) {
  // An empty list passes without touching the store, so it says nothing about whether the decision
  // exists.
  if (ids.empty()) return {};
  // The binary search below holds only while this list is sorted in the ids' own order.
  const auto known = TRY(store::Candidates(ctx.store).shared_candidate_ids(ctx.decision));
  for (const auto& id : ids)
    if (!std::binary_search(known->begin(), known->end(), id))
      return std::unexpected(
          store::StoreError::not_found("candidate " + support::shortened(id.text())));
  return {};
}

store::Result<void> check_decision(const Context& ctx) {
  TRY(store::Decisions(ctx.store).decision_meta(ctx.decision));
  return {};
}

}  // namespace parimonde::command
