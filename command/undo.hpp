// Undo and redo: walking a decision's log one row at a time, and the labels of the next
// step each way.
//
// Undo applies the stored inverse of the newest applied row that has one and marks the row
// undone; redo applies the logged command of the oldest undone row again and marks it
// applied. Neither runs the kinds' checks, adds a log row, discards or forfeits: each moves
// one row between "applied" and "undone" and carries out its stored text through
// `execute::apply`, inside a deferred transaction of its own. Nothing to undo or redo is
// success with nothing written.
//
// Undo withdraws a recorded answer as UNDONE (never as USER_WITHDRAWN), and refuses to
// remove a candidate that a comparison names. When undo fails with Corrupt, NotFound or
// Refused, the row loses its inverse for good (in a transaction of its own) and stays
// applied, so the next undo reaches the row before it; a failure of that clean-up is the
// one returned. A database or kernel failure leaves the row as it was. Redo never changes
// the row on failure.
//
// The caller holds the store's lock for each call; nothing here locks or keeps state.
#pragma once

#include <optional>
#include <string>
#include <string_view>

#include "command/command.hpp"
#include "store/error.hpp"
#include "store/store.hpp"

namespace parimonde::command {

store::Result<void> undo_last(store::Store& store, std::string_view decision);
store::Result<void> redo_last(store::Store& store, std::string_view decision);

// What Undo and Redo would do now, each as one line with its names; none when there is
// nothing to do, or when the stored text no longer reads.
struct HistoryState {
  std::optional<std::string> undo;
  std::optional<std::string> redo;
  friend bool operator==(const HistoryState&, const HistoryState&) = default;
};
store::Result<HistoryState> history_state(store::Store& store, std::string_view decision);
// {"undo":…,"redo":…}, each a text or null.
std::string to_json(const HistoryState& state);

// The undo sentence for a candidate that comparisons name: its title (the id when it
// cannot be read) and plural(count, "recorded comparison").
std::string still_compared(std::string_view title, std::int64_t comparisons);

}  // namespace parimonde::command
