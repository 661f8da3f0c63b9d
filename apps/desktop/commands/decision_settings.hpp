// A decision's six settings, each one undoable change answering the decision's view:
//   "set_goal" {decision, goal}: {"goal": "pick_one" | "shortlist" (with "k") | "rank_all"
//   | "explore"}; a shortlist of no places is refused.
//   "set_criterion" {decision, criterion: text or null}: stored trimmed, null when blank;
//   its version rises by one whenever the wording changes.
//   "set_card_keys" {decision, keys}, "set_dimensions" {decision, names},
//   "set_pairing" {decision, pairing}: lists stored as given.
//   "set_requirements" {decision, requirements}: the whole list, refused whole at the
//   first requirement that does not hold together.
// The refusals are the command log's.
#pragma once

#include "apps/desktop/commands/table.hpp"

namespace parimonde::desktop::commands {

void add_decision_setting_commands(Table& table);

}  // namespace parimonde::desktop::commands
