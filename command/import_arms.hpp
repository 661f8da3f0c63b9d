// The arms of the import and its undo record (see arms.hpp), and `refresh`, which both
// apply.
//
// An import's inverse puts the decision back as it stood: it removes the created
// candidates, deletes the documents read for them that the decision had not read before
// and puts back the earlier reading of those it had, and restores every refreshed
// candidate, media a refresh detached included. A refresh reaches media and blocks of the
// command's decision only; a media id of another decision changes nothing.
#pragma once

#include <optional>

#include "command/arms.hpp"

namespace parimonde::command {

// Refused "that folder held nothing new to import" when both lists are empty, then "a
// candidate needs a title" for a created entry's blank title; then the candidate check on
// every refreshed entry. Nothing else is looked up.
store::Result<void> check(const Context& ctx, const Import& c);
// "unimport" of the created candidates, their documents and one restoring entry per
// refreshed entry; NotFound "media {id}" for a role given to an item the decision lacks.
store::Result<std::optional<Command>> inverse(const Context& ctx, const Import& c);
// The created candidates with their media and values, their readings gathered by
// document, then every refresh.
store::Result<void> apply(const Context& ctx, const Import& c);

// The candidate check on every removed, then every restored candidate.
store::Result<void> check(const Context& ctx, const Unimport& c);
store::Result<std::optional<Command>> inverse(const Context& ctx, const Unimport& c);
// Refused, deleting nothing, while a comparison names a removed candidate; then the
// documents go, the candidates go, the earlier readings come back and every restoring
// entry is applied.
store::Result<void> apply(const Context& ctx, const Unimport& c);

// Brings the entry's candidate to the state the entry gives: attach, detach, checksums,
// roles, attribute values, readings (content following them), then the content.
store::Result<void> refresh(const Context& ctx, const Refreshed& entry);

}  // namespace parimonde::command
