// The execution road: one command made into one committed change of a decision, or into
// nothing at all.
//
// `execute_with` checks the command (no transaction yet), begins a deferred transaction,
// refuses to withdraw an answer that was undone, computes the inverse against the state
// before the change, applies the command, appends the command and its inverse to the
// decision's log (a blind note without ending the decision's redo, every other kind
// discarding its undone rows), strips the candidates it removed for good out of older
// inverses, runs the caller's step, and commits. The first failure rolls everything back
// (a failing rollback is ignored) and is returned: nothing of the command, its log row, its
// forfeiting or the step remains, and the redo the decision had stays available.
//
// The caller holds the store's lock for the whole road; nothing here locks, starts a
// thread or keeps state. The other operations are the road's parts, for undo and redo,
// which apply stored commands by a road of their own.
#pragma once

#include <functional>
#include <optional>
#include <span>
#include <string_view>
#include <vector>

#include "command/command.hpp"
#include "kernel/graph.hpp"
#include "kernel/ids.hpp"
#include "store/error.hpp"
#include "store/store.hpp"

namespace parimonde::command::execute {

// A caller's own step inside the road's transaction, after the log row.
using Step = std::function<store::Result<void>(store::Store&)>;

// `graph`, when given, is the decision's graph as it stands (see Context).
store::Result<void> execute_with(store::Store& store, std::string_view decision, Command command,
                                 const Step& step = {},
                                 const kernel::PreferenceGraph* graph = nullptr);

// The kind's checks; reads the store and writes nothing.
store::Result<void> validate(store::Store& store, std::string_view decision,
                             const Command& command);
// For a "retire_event" whose reason is not UNDONE: refused when its event's present reason
// is UNDONE ("that answer has already been undone, so there is nothing left to withdraw").
// Every other command passes without a read.
store::Result<void> refuse_retiring_an_undone_answer(store::Store& store, const Command& command);
// The inverse against the present state (none: cannot be undone); writes nothing.
store::Result<std::optional<Command>> invert(store::Store& store, std::string_view decision,
                                             const Command& command);
// Writes the change, with no check of its own beyond what the kind's application makes.
store::Result<void> apply(store::Store& store, std::string_view decision, const Command& command,
                          const kernel::PreferenceGraph* graph = nullptr);

// The candidates the command removes for good, in its own order; reads nothing.
std::vector<kernel::CandidateId> removals(const Command& command);
// Strips `removed` out of the decision's applied inverses, newest first: an "unimport",
// "remove_candidates" or "set_archived_each" inverse loses the entries naming them and is
// rewritten while it still names a candidate; any other inverse that names one of them is
// cleared, so its row can no longer be undone. An inverse that does not read is left as it
// is. Meant for the road's transaction.
store::Result<void> forfeit_inverses_naming(store::Store& store, std::string_view decision,
                                            std::span<const kernel::CandidateId> removed);
// `ids` without any of `removed`, the others in their order.
std::vector<kernel::CandidateId> without(std::vector<kernel::CandidateId> ids,
                                         std::span<const kernel::CandidateId> removed);

}  // namespace parimonde::command::execute

namespace parimonde::command {

// The road for the decision operations, imports, composition and the like, and the road
// with the caller's step (hosting stores a remote answer's provenance in it). The error's
// message() is the sentence a person reads.
store::Result<void> commit(store::Store& store, std::string_view decision, Command command);
store::Result<void> commit_with(store::Store& store, std::string_view decision, Command command,
                                const execute::Step& step,
                                const kernel::PreferenceGraph* graph = nullptr);

}  // namespace parimonde::command
