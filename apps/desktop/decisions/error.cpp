/*
 * Picks the sentence by which optional is filled; with neither filled, the error is a poisoned
 * lock.
 */
#include "apps/desktop/decisions/error.hpp"

namespace parimonde::desktop::decisions {

std::string DecisionError::message() const {
  if (store_) return store_->message();
  if (kernel_) return kernel_->message();
  return support::Poisoned{}.message();
}

}  // namespace parimonde::desktop::decisions
