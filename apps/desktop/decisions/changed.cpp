/*
 * Runs the write and the read as two separate steps; a refused command leaves at the TRY, before
 * any view is built.
 */
#include "apps/desktop/decisions/changed.hpp"

#include "apps/desktop/decisions/dispatch.hpp"

namespace parimonde::desktop::decisions {

Result<DecisionView> changed(GuardedStore& store, std::string_view decision,
                             command::Command change) {
  TRY(dispatch(store, decision, std::move(change)));
  return decision_view(store, decision);
}

}  // namespace parimonde::desktop::decisions
