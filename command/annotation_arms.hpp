// The arms of the annotation kinds (see arms.hpp).
//
// Every note a command looks up, deletes or walks back through is one of the command's
// own decision: a note id stored in another decision reads as no note at all, so neither
// a command nor its undo ever moves notes from one decision to another.
#pragma once

#include <optional>

#include "command/arms.hpp"

namespace parimonde::command {

// In order: a note with no text, unless it marks a time range ("a note needs something in
// it"); the subject (a comparison of one candidate with itself, then the candidate check
// on its candidates); when it supersedes a note P: P is stored, in this decision, by the
// same author, about the same thing, and no other note supersedes P yet.
store::Result<void> check(const Context& ctx, const Annotate& c);
// "unannotate" of the note; reads nothing.
store::Result<std::optional<Command>> inverse(const Context& ctx, const Annotate& c);
// Inserts the note as carried, its time included; a used id fails with the database error.
store::Result<void> apply(const Context& ctx, const Annotate& c);

store::Result<void> check(const Context& ctx, const Unannotate& c);
// "annotate" with the note exactly as stored; none when the decision has no such note.
store::Result<std::optional<Command>> inverse(const Context& ctx, const Unannotate& c);
// Deletes the note; none there changes nothing.
store::Result<void> apply(const Context& ctx, const Unannotate& c);

store::Result<void> check(const Context& ctx, const ClearAnnotation& c);
// "restore_annotation" of the head and its earlier versions, oldest first; none when the
// decision has no such note.
store::Result<std::optional<Command>> inverse(const Context& ctx, const ClearAnnotation& c);
// Deletes the head and its earlier versions, oldest first.
store::Result<void> apply(const Context& ctx, const ClearAnnotation& c);

store::Result<void> check(const Context& ctx, const RestoreAnnotation& c);
// "clear_annotation" of the list's last note; none for an empty list. Reads nothing.
store::Result<std::optional<Command>> inverse(const Context& ctx, const RestoreAnnotation& c);
// Inserts each note in list order, exactly as carried; the first failure ends it.
store::Result<void> apply(const Context& ctx, const RestoreAnnotation& c);

}  // namespace parimonde::command
