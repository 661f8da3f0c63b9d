// The commands that record the owner's answers, each over apps/desktop/decisions/:
//   "record_choice" {decision, left, right, winner (null: equal), blind, inPlace,
//     positionA?, sides?}: records the answer with how it was reached; answers the view.
//     A side record lacking one of its keys (an item's four included) is refused before
//     anything is done.
//   "skip_comparison" {decision, left, right}: puts the pair aside; answers the view.
//   "retire_event" {decision, eventId}: withdraws one answer; answers the view.
//   "note_blind" {decision, on}: notes that blind mode was switched; answers null.
#pragma once

#include "apps/desktop/commands/table.hpp"

namespace parimonde::desktop::commands {

void add_judgement_commands(Table& table);

}  // namespace parimonde::desktop::commands
