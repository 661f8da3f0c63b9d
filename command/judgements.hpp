// The arms of the judgement kinds (see arms.hpp).
//
// An event command acts on an event of the command's own decision only: one naming an
// event of another decision, or none, is NotFound "event {id}". A new judgement keeps, as
// its expectation, what the decision's graph implied for the pair just before it when
// that came through other judgements; a graph that cannot be built leaves none.
#pragma once

#include <optional>

#include "command/arms.hpp"

namespace parimonde::command {

// Refused when the pair is one candidate, the source is INFERRED, or a preferred candidate
// is not one of the two; then the candidate check on both; then refused when the event id
// is already stored (in any decision): a fresh judgement never reuses one.
store::Result<void> check(const Context& ctx, const RecordPreference& c);
// "retire_event" of the event with the reason UNDONE.
store::Result<std::optional<Command>> inverse(const Context& ctx, const RecordPreference& c);
// A stored event of the decision is brought back (its retirement removed, nothing else
// written): this is what redo does. Otherwise the event is recorded with its expectation.
store::Result<void> apply(const Context& ctx, const RecordPreference& c);

store::Result<void> check(const Context& ctx, const RetireEvent& c);
// The present retirement put back, or "reinstate_event" for a current event.
store::Result<std::optional<Command>> inverse(const Context& ctx, const RetireEvent& c);
// Creates or replaces the event's retirement with the reason and the time now.
store::Result<void> apply(const Context& ctx, const RetireEvent& c);

store::Result<void> check(const Context& ctx, const ReinstateEvent& c);
// The present retirement put back; none for a current event.
store::Result<std::optional<Command>> inverse(const Context& ctx, const ReinstateEvent& c);
store::Result<void> apply(const Context& ctx, const ReinstateEvent& c);

// Never refused, never undone; changes nothing but the log.
store::Result<void> check(const Context& ctx, const NoteBlind& c);
store::Result<std::optional<Command>> inverse(const Context& ctx, const NoteBlind& c);
store::Result<void> apply(const Context& ctx, const NoteBlind& c);

}  // namespace parimonde::command
