// The arms of the attribute kinds (see arms.hpp).
//
// Each checks only its candidate; any key, value or state passes. An inverse that brings
// a record back carries the whole of it (value, source, reference, provenance, confidence,
// review state and override) as a "set_attribute", so undo rewrites every column.
#pragma once

#include <optional>

#include "command/arms.hpp"

namespace parimonde::command {

store::Result<void> check(const Context& ctx, const SetAttribute& c);
// The earlier record put back, or "remove_attribute" when the key had none.
store::Result<std::optional<Command>> inverse(const Context& ctx, const SetAttribute& c);
store::Result<void> apply(const Context& ctx, const SetAttribute& c);

store::Result<void> check(const Context& ctx, const OverrideAttribute& c);
// The earlier record put back; none when the key has none (the application then refuses).
store::Result<std::optional<Command>> inverse(const Context& ctx, const OverrideAttribute& c);
// NotFound "attribute {key} on {candidate}" when the key has no record.
store::Result<void> apply(const Context& ctx, const OverrideAttribute& c);

store::Result<void> check(const Context& ctx, const RemoveAttribute& c);
// The earlier record put back; none (never undone) when the key had none.
store::Result<std::optional<Command>> inverse(const Context& ctx, const RemoveAttribute& c);
store::Result<void> apply(const Context& ctx, const RemoveAttribute& c);

store::Result<void> check(const Context& ctx, const SetReviewState& c);
// The earlier state; none (never undone) when the key has no record, which the
// application leaves unchanged.
store::Result<std::optional<Command>> inverse(const Context& ctx, const SetReviewState& c);
store::Result<void> apply(const Context& ctx, const SetReviewState& c);

store::Result<void> check(const Context& ctx, const SetReviewStateEach& c);
// One entry per entry, in order, each with its key's state from before the command
// (UNREVIEWED for a key without a record), a repeated key repeated: always an inverse.
store::Result<std::optional<Command>> inverse(const Context& ctx, const SetReviewStateEach& c);
// In order, so the last entry for a key wins.
store::Result<void> apply(const Context& ctx, const SetReviewStateEach& c);

}  // namespace parimonde::command
