// The arms of the decision-settings kinds (see arms.hpp).
//
// Each kind replaces one setting whole, and its inverse is the same kind carrying the
// value stored before, so every one of them can be undone. None checks that the decision
// exists: for a missing one, the inverse's read or the application's write answers
// NotFound "decision {id}".
#pragma once

#include <optional>

#include "command/arms.hpp"

namespace parimonde::command {

// Never refused.
store::Result<void> check(const Context& ctx, const SetCardKeys& c);
store::Result<std::optional<Command>> inverse(const Context& ctx, const SetCardKeys& c);
store::Result<void> apply(const Context& ctx, const SetCardKeys& c);

// Never refused.
store::Result<void> check(const Context& ctx, const SetDimensions& c);
store::Result<std::optional<Command>> inverse(const Context& ctx, const SetDimensions& c);
store::Result<void> apply(const Context& ctx, const SetDimensions& c);

// Refused "a shortlist needs at least one place" for a shortlist of 0.
store::Result<void> check(const Context& ctx, const SetGoal& c);
store::Result<std::optional<Command>> inverse(const Context& ctx, const SetGoal& c);
store::Result<void> apply(const Context& ctx, const SetGoal& c);

// Refused with the first fault of the list, in list order (the model's
// validate_requirements); marked candidates are not looked up.
store::Result<void> check(const Context& ctx, const SetRequirements& c);
// The stored list; [] when the decision never had one.
store::Result<std::optional<Command>> inverse(const Context& ctx, const SetRequirements& c);
store::Result<void> apply(const Context& ctx, const SetRequirements& c);

// Never refused.
store::Result<void> check(const Context& ctx, const SetPairing& c);
store::Result<std::optional<Command>> inverse(const Context& ctx, const SetPairing& c);
store::Result<void> apply(const Context& ctx, const SetPairing& c);

// Never refused; the value is not interpreted.
store::Result<void> check(const Context& ctx, const SetComposition& c);
// The stored rule read back as JSON, null for none; Corrupt when it does not read.
store::Result<std::optional<Command>> inverse(const Context& ctx, const SetComposition& c);
// Stores the value's compact text, its objects' keys in ascending order; null as NULL.
store::Result<void> apply(const Context& ctx, const SetComposition& c);

// Never refused: archiving an archived decision is a change like any other.
store::Result<void> check(const Context& ctx, const ArchiveDecision& c);
store::Result<std::optional<Command>> inverse(const Context& ctx, const ArchiveDecision& c);
store::Result<void> apply(const Context& ctx, const ArchiveDecision& c);

// Refused "a decision needs a name: the window has nothing else to show" for a blank name.
store::Result<void> check(const Context& ctx, const RenameDecision& c);
store::Result<std::optional<Command>> inverse(const Context& ctx, const RenameDecision& c);
// Stores the name unchanged, white space around it included.
store::Result<void> apply(const Context& ctx, const RenameDecision& c);

// Never refused.
store::Result<void> check(const Context& ctx, const SetCriterion& c);
// The stored wording (none: null); its version is not carried.
store::Result<std::optional<Command>> inverse(const Context& ctx, const SetCriterion& c);
// Stores the wording trimmed, none when blank; the version rises by one exactly when the
// stored wording changes, so undo and redo count as changes too.
store::Result<void> apply(const Context& ctx, const SetCriterion& c);

}  // namespace parimonde::command
