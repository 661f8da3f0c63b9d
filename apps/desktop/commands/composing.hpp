// The commands of the evidence layers, each with the argument "decision":
//   "layered_view": the decision's layered view (apps/desktop/composing/layered.hpp).
//   "set_composition" with "policy" (a Policy, read by its own reader): states the rule as
//   one step of the decision's history and answers the view composed under it.
// Both run on the calling thread and hold the store's lock for the whole read of the
// decision, or for the commit and the read after it; the layers are composed after it is
// released, from what was read.
#pragma once

#include "apps/desktop/commands/table.hpp"

namespace parimonde::desktop::commands {

void add_composing_commands(Table& table);

}  // namespace parimonde::desktop::commands
