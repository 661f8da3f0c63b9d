// The arms of the candidate kinds (see arms.hpp), and the title check that every kind
// naming a candidate's title shares.
//
// Every kind but "add_candidate" submits its candidates to the candidate check first. A
// candidate that any recorded comparison names is never deleted: both removal kinds are
// refused while one does, deleting nothing, and are never undone. The other kinds are
// undone by a command of their own kind holding the values from just before.
#pragma once

#include <optional>
#include <string_view>

#include "command/arms.hpp"

namespace parimonde::command {

// Refused "a candidate needs a title" when `title` is empty or only Unicode white space.
store::Result<void> check_title(std::string_view title);

// The title check; the id is not looked up.
store::Result<void> check(const Context& ctx, const AddCandidate& c);
// "remove_candidate" of the same id.
store::Result<std::optional<Command>> inverse(const Context& ctx, const AddCandidate& c);
// A new INBOX candidate with the title as given, untrimmed, and nothing else.
store::Result<void> apply(const Context& ctx, const AddCandidate& c);

store::Result<void> check(const Context& ctx, const RemoveCandidate& c);
store::Result<std::optional<Command>> inverse(const Context& ctx, const RemoveCandidate& c);
store::Result<void> apply(const Context& ctx, const RemoveCandidate& c);

// The candidate check, then the title check.
store::Result<void> check(const Context& ctx, const UpdateCandidate& c);
// "update_candidate" with the four texts the candidate has now.
store::Result<std::optional<Command>> inverse(const Context& ctx, const UpdateCandidate& c);
store::Result<void> apply(const Context& ctx, const UpdateCandidate& c);

store::Result<void> check(const Context& ctx, const SetStatus& c);
store::Result<std::optional<Command>> inverse(const Context& ctx, const SetStatus& c);
// Applied even when the status does not change: the time and the history move.
store::Result<void> apply(const Context& ctx, const SetStatus& c);

// Every listed candidate, in order; an empty list passes.
store::Result<void> check(const Context& ctx, const RemoveCandidates& c);
store::Result<std::optional<Command>> inverse(const Context& ctx, const RemoveCandidates& c);
// Refused on the first compared candidate before any is deleted; an empty list changes
// nothing.
store::Result<void> apply(const Context& ctx, const RemoveCandidates& c);

// Refused "nothing was selected" when empty; then every entry's candidate, in order.
store::Result<void> check(const Context& ctx, const SetArchivedEach& c);
// One entry per entry, in order, each with its candidate's flag from before the command
// (a candidate listed twice is recorded twice with the same flag).
store::Result<std::optional<Command>> inverse(const Context& ctx, const SetArchivedEach& c);
store::Result<void> apply(const Context& ctx, const SetArchivedEach& c);

store::Result<void> check(const Context& ctx, const SetArchived& c);
store::Result<std::optional<Command>> inverse(const Context& ctx, const SetArchived& c);
store::Result<void> apply(const Context& ctx, const SetArchived& c);

}  // namespace parimonde::command
