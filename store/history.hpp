// The preference history's own vocabulary: why an event was withdrawn.
//
// The history itself lives in two tables: `preference_events`, append-only (the schema's
// triggers refuse any update, and any delete while the decision exists), and
// `retired_events`, at most one row per withdrawn event. The operations are members of
// Store (store/history.cpp): recording, retiring and reinstating events, reading them back
// in recording order (seq, never the stored time) and building the current graph.
#pragma once

#include <array>
#include <string_view>

#include "store/model/codec.hpp"

namespace parimonde::store {

// UNDONE marks an answer withdrawn by undoing the command that recorded it: the graph
// build treats it as never recorded. The other reasons keep it out of the current
// relations only.
enum class RetirementReason { ContextChanged, InvalidatedByMerge, UserWithdrawn, Undone };

}  // namespace parimonde::store

template <>
struct parimonde::store::model::TokenNames<parimonde::store::RetirementReason> {
  static constexpr std::array<std::string_view, 4> names{"CONTEXT_CHANGED", "INVALIDATED_BY_MERGE",
                                                         "USER_WITHDRAWN", "UNDONE"};
};
