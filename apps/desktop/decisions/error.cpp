#include "apps/desktop/decisions/error.hpp"

namespace parimonde::desktop::decisions {

std::string DecisionError::message() const {
  return store_ ? store_->message() : support::Poisoned{}.message();
}

}  // namespace parimonde::desktop::decisions
