// A decision's history: one entry per logged row, newest first, with the row's one-line
// text and the current titles of the candidates it was about.
#pragma once

#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

#include "store/error.hpp"
#include "store/store.hpp"

namespace parimonde::command {

struct HistoryEntry {
  std::int64_t seq = 0;
  std::string summary;
  std::vector<std::string> subjects;  // titles, in the order of the command's subjects
  std::int64_t at = 0;                // executed_at, milliseconds since the epoch
  bool ordered = false;               // a judgement whose first subject was chosen
  std::string state;                  // "applied", "undone" or "discarded"
  friend bool operator==(const HistoryEntry&, const HistoryEntry&) = default;
};

// Every row of the decision, newest first. A row whose command no longer reads is left
// out without an error; only a failure to read the rows fails. Writes nothing.
store::Result<std::vector<HistoryEntry>> decision_history(store::Store& store,
                                                          std::string_view decision);
// [{"seq","summary","subjects","at","ordered","state"}, ...] in the entries' order.
std::string to_json(const std::vector<HistoryEntry>& entries);

}  // namespace parimonde::command
