// History: the preference history of a decision, and why an event was withdrawn.
//
// The history lives in two tables: `preference_events`, append-only (the schema's triggers
// refuse any update, and any delete while the decision exists), and `retired_events`, at
// most one row per withdrawn event. History records, retires and reinstates events, reads
// them back in recording order (seq, never the stored time) and builds the current graph.
#pragma once

#include <optional>
#include <string_view>
#include <vector>

#include "kernel/event.hpp"
#include "kernel/graph.hpp"
#include "kernel/retired.hpp"
#include "store/concern.hpp"
#include "store/error.hpp"
#include "store/event_rows.hpp"
#include "store/model/verdicts.hpp"

namespace parimonde::store {

// UNDONE marks an answer withdrawn by undoing the command that recorded it: the graph
// build treats it as never recorded. The other reasons keep it out of the current
// relations only.
using model::RetirementReason;

class History : public Concern {
 public:
  using Concern::Concern;

  // Whether an event with this id is stored, in any decision.
  Result<bool> event_recorded(std::string_view event);
  // The decision the event is stored in, or none.
  Result<std::optional<std::string>> event_decision(std::string_view event);
  // Inserts the event's row (created_at now). `expectation` is the outcome the current
  // graph had inferred for the pair before it was asked, if any. A repeated id fails.
  Result<void> record_preference(std::string_view decision, const kernel::PreferenceEvent& event,
                                 const std::optional<kernel::Outcome>& expectation);
  // Creates or replaces the event's one retirement row; the event must be stored.
  Result<void> retire_event(std::string_view event, std::string_view decision,
                            RetirementReason reason);
  // Removes the event's retirement row; none to remove is success.
  Result<void> reinstate_event(std::string_view event);
  // The event's reason, none when it is not retired; Corrupt for an unreadable token.
  Result<std::optional<RetirementReason>> retirement_reason(std::string_view event);
  // Every event of the decision in recording order (seq), retired ones included.
  // Corrupt when any outcome, source or attribution does not read; nothing partial.
  Result<std::vector<kernel::PreferenceEvent>> load_events(std::string_view decision);
  // The same rows as stored, made into events by `events()` (with the same answer) when
  // the lock is let go: only a database failure fails here.
  Result<event_rows::StoredRows> stored_events(std::string_view decision);
  // The decision's retired and undone sets. An unreadable reason counts as retired, not
  // undone, and is no error here.
  Result<kernel::Retired> retired_events(std::string_view decision);
  // The kernel's graph of the unarchived candidates and the events between them, the
  // retired ones filtered by the kernel; its refusal is Kernel.
  Result<kernel::PreferenceGraph> current_graph(std::string_view decision);
};

}  // namespace parimonde::store
