// The commands that walk and read a decision's log, each with the argument "decision":
//   "undo_last": undoes the newest step that can be undone; nothing to undo is no error.
//   "redo_last": redoes the oldest undone step; nothing to redo is no error.
//   "history_state": {"undo": label or null, "redo": label or null}; reads only.
//   "decision_history": every logged step, newest first; reads only.
// Each takes the store's lock for its own work and releases it before answering. Undo and
// redo answer the decision's view (nothing to step over is no error, and answers it too);
// the page reads "history_state" again after each.
#pragma once

#include "apps/desktop/commands/table.hpp"

namespace parimonde::desktop::commands {

void add_history_commands(Table& table);

}  // namespace parimonde::desktop::commands
