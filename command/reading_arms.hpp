// The arms of the reading and placement kinds (see arms.hpp). Their routines, and what
// keeps content following the blocks, are in placement.hpp.
#pragma once

#include <optional>

#include "command/arms.hpp"

namespace parimonde::command {

// Refused "there was nothing in that document to record" for no blocks; nothing else is
// looked up.
store::Result<void> check(const Context& ctx, const RecordReading& c);
// The document's present reading (`reading_of`).
store::Result<std::optional<Command>> inverse(const Context& ctx, const RecordReading& c);
// The document's blocks become exactly these, then the placements are made.
store::Result<void> apply(const Context& ctx, const RecordReading& c);

store::Result<void> check(const Context& ctx, const ForgetReading& c);
store::Result<std::optional<Command>> inverse(const Context& ctx, const ForgetReading& c);
// Deletes the document's blocks and rejoins every candidate that held one.
store::Result<void> apply(const Context& ctx, const ForgetReading& c);

// Refused "nothing was moved" for no placements; then the candidate check on every holder,
// placement by placement. Block ids are not looked up.
store::Result<void> check(const Context& ctx, const PlaceBlocks& c);
// One placement per placement, with the block's present holders ([] for a block of no row
// or of another decision).
store::Result<std::optional<Command>> inverse(const Context& ctx, const PlaceBlocks& c);
store::Result<void> apply(const Context& ctx, const PlaceBlocks& c);

// Refused "that document produced no candidates" for none, then "a candidate needs a
// title" for a blank title; ids are not looked up.
store::Result<void> check(const Context& ctx, const AddInterpreted& c);
// "remove_candidates" of every entry's candidate, in order.
store::Result<std::optional<Command>> inverse(const Context& ctx, const AddInterpreted& c);
// Each candidate with its content, its files (pictures first, then videos, the first of
// them PRIMARY and the rest DETAIL, under "media-{candidate}-{n}") and its extracted values
// (CONFIRMED unless only proposed).
store::Result<void> apply(const Context& ctx, const AddInterpreted& c);

}  // namespace parimonde::command
