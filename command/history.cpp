/*
 * Turns a decision's logged commands into display entries, and those into JSON. Each row's text is
 * parsed once, and that one command supplies the summary, the titles and the ordered flag, while
 * sequence number, time and state come from the row itself. The JSON step works from finished
 * entries and needs no store.
 */
#include "command/history.hpp"

#include <algorithm>

#include "command/command.hpp"
#include "command/history_line.hpp"
#include "store/command_log.hpp"
#include "support/json_write.hpp"

namespace parimonde::command {

store::Result<std::vector<HistoryEntry>> decision_history(store::Store& store,
                                                          std::string_view decision) {
  const auto rows = TRY(store::CommandLog(store).command_history(decision));
  std::vector<HistoryEntry> entries;
  entries.reserve(rows.size());
  for (const auto& row : rows) {
    const auto command = Command::from_json(row.command);
    if (!command) continue;
    entries.push_back({row.seq, command->summary(), named(store, *command), row.executed_at,
                       ordered(*command), row.state});
  }
  // The rows arrive oldest first; this reversal gives the promised order.
  std::reverse(entries.begin(), entries.end());
  return entries;
}

std::string to_json(const std::vector<HistoryEntry>& entries) {
  support::json::Writer w;
  w.begin_array();
  for (const auto& e : entries) {
    w.begin_object().key("seq").number(e.seq).key("summary").string(e.summary);
    w.key("subjects").begin_array();
    for (const auto& name : e.subjects) w.string(name);
    w.end_array();
    w.key("at").number(e.at).key("ordered").boolean(e.ordered).key("state").string(e.state);
    w.end_object();
  }
  w.end_array();
  return w.take();
}

}  // namespace parimonde::command
