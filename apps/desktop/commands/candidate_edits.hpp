// A person's edits of a decision's candidates, each answering the decision's view:
//   "add_candidate" {decision, title}: a new candidate under a fresh "cand-" id.
//   "update_candidate" {decision, candidate, title, subtitle?, notes, content?}.
//   "set_candidate_status" {decision, candidate, status: "INBOX" | "CONSIDERING"}.
//   "set_candidate_archived" {decision, candidate, archived}.
//   "set_candidates_archived" {decision, candidates, archived}: one undo step for all.
//   "confirm_candidate" {decision, candidate}: every unchecked value confirmed.
// and one reading:
//   "candidate_annotations" {decision, candidate}: the current notes on the candidate and
//   its files, newest first (an unknown candidate has none).
// (apps/desktop/decisions/candidate_edits.hpp gives their rules.)
#pragma once

#include "apps/desktop/commands/table.hpp"

namespace parimonde::desktop::commands {

void add_candidate_edit_commands(Table& table);

}  // namespace parimonde::desktop::commands
