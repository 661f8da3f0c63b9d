// The owner's note on a pair of candidates: a claim beside a choice that never feeds the
// graph, the ranking or the next question.
//
// A comparison note is an annotation with a fresh "note-" id at every save, the subject
// {comparison, left and right as the caller gave them, the criterion version when
// written}, the whole comparison as its locus, the text trimmed of Unicode white space,
// the empty author (the owner in their own window), and the owner's current note on the
// pair as the one it supersedes. The owner's note is the newest current note on the pair,
// in either order, whose author is empty; notes of any other party are never answered,
// superseded or cleared here.
#pragma once

#include <optional>
#include <string>
#include <string_view>

#include "apps/desktop/core/app_state.hpp"
#include "apps/desktop/decisions/error.hpp"
#include "apps/desktop/decisions/record.hpp"
#include "apps/desktop/decisions/view.hpp"

namespace parimonde::desktop::decisions {

// The owner's note text on the pair, or none (also for an unknown decision or candidate).
Result<std::optional<std::string>> comparison_note(GuardedStore& store, std::string_view decision,
                                                   std::string_view left, std::string_view right);

// Writes, edits or clears the owner's note and answers the decision's view. A text that
// trims to nothing clears the note (and every version before it); the same text as the
// note already holds, or clearing where there is none, writes nothing and adds no history
// entry. The lock is released between reading the note and committing the change: the
// note command's checks catch a note that changed meanwhile ("that note has already been
// edited", "the note being edited is no longer there").
Result<DecisionView> set_comparison_note(GuardedStore& store, std::string_view decision,
                                         std::string_view left, std::string_view right,
                                         std::string_view note, const Clock& clock = {});

}  // namespace parimonde::desktop::decisions
