/*
 * Finds the owner's note on a pair through one lookup, owners_note, and replaces or clears it by
 * command. set_comparison_note reads the criterion and the current note under the lock, lets it
 * go, dispatches at most one command, and ends with the decision's view. The id of the note it
 * read ties that command to the note being changed.
 */
#include "apps/desktop/decisions/notes.hpp"

#include "apps/desktop/decisions/dispatch.hpp"
#include "store/annotations.hpp"
#include "store/decisions.hpp"
#include "support/clock.hpp"
#include "support/random.hpp"
#include "support/white_space.hpp"

namespace parimonde::desktop::decisions {

namespace {

using store::model::Annotation;

// Takes the first note with an empty author, so the result depends on the order
// annotations_for_pair lists them in.
store::Result<std::optional<Annotation>> owners_note(store::Store& store, std::string_view decision,
                                                     std::string_view left,
                                                     std::string_view right) {
  for (auto& note : TRY(store::Annotations(store).annotations_for_pair(decision, left, right)))
    if (note.author.empty()) return std::optional(std::move(note));
  return std::optional<Annotation>();
}

store::Result<std::string> new_note_id() {
  auto id = support::new_id(support::kNotePrefix);
  if (!id)
    return std::unexpected(store::StoreError::refused(
        "the note could not be saved: no random identifier (" + id.error().message + ")"));
  return std::move(*id);
}

}  // namespace

Result<std::optional<std::string>> comparison_note(GuardedStore& store, std::string_view decision,
                                                   std::string_view left, std::string_view right) {
  auto workspace = TRY(store.lock());
  const auto note = TRY(owners_note(*workspace, decision, left, right));
  if (!note) return std::optional<std::string>();
  return std::optional(note->note);
}

Result<DecisionView> set_comparison_note(GuardedStore& store, std::string_view decision,
                                         std::string_view left, std::string_view right,
                                         std::string_view note, const Clock& clock) {
  store::Criterion criterion;
  std::optional<Annotation> current;
  {
    // The lock ends with this block, since dispatch and decision_view are given the guarded store
    // and not the held one.
    auto workspace = TRY(store.lock());
    criterion = TRY(store::Decisions(*workspace).decision_criterion(decision));
    current = TRY(owners_note(*workspace, decision, left, right));
  }
  const std::string_view text = support::trim_white(note);
  // Compared after trimming, so " Good light " over a stored "Good light" writes nothing.
  if (!text.empty() && (!current || current->note != text)) {
    Annotation a;
    // A failure here returns before anything is dispatched, leaving the current note as it was.
    a.id = TRY(new_note_id());
    a.subject.value = store::model::ComparisonSubject{
        kernel::CandidateId(left), kernel::CandidateId(right), criterion.version};
    a.locus.value = store::model::WholeComparison{};
    a.note = std::string(text);
    a.author = "";
    // A first note on the pair supersedes nothing.
    if (current) a.supersedes = current->id;
    a.created = clock ? clock() : support::now_ms();
    TRY(dispatch(store, decision, command::Annotate{std::move(a)}));
  } else if (text.empty() && current) {
    TRY(dispatch(store, decision, command::ClearAnnotation{current->id}));
  }
  return decision_view(store, decision);
}

}  // namespace parimonde::desktop::decisions
