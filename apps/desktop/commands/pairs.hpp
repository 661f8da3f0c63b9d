// The commands about one pair outside the stream of questions, and the history's
// conflicts, each over apps/desktop/decisions/:
//   "pair_standing" {decision, a, b}: {"relation", "kind"?, "witness"}; reads only.
//   "comparison_note" {decision, left, right}: the owner's note text, or null.
//   "set_comparison_note" {decision, left, right, note}: writes, edits or clears the
//     owner's note (blank clears it); answers the view.
//   "historical_conflicts" {decision}: the conflicts when every recorded answer counts.
#pragma once

#include "apps/desktop/commands/table.hpp"

namespace parimonde::desktop::commands {

void add_pair_commands(Table& table);

}  // namespace parimonde::desktop::commands
