/*
 * Adds and removes the notes of a decision, each command as three overloads: check refuses what
 * must not be stored, inverse builds the undoing command, and apply writes through
 * store::Annotations. Annotate and Unannotate undo each other, as do ClearAnnotation and
 * RestoreAnnotation, which handle a note with its earlier versions. The inverse of a removal reads
 * the notes from the store, so it has to run before apply: afterwards they are gone and it finds
 * nothing to restore.
 */
#include "command/annotation_arms.hpp"

#include <array>
#include <variant>

#include "store/annotations.hpp"
#include "support/white_space.hpp"

namespace parimonde::command {

namespace {

using store::StoreError;
using store::model::Annotation;
using store::model::AnnotationSubject;

store::Result<void> refuse(std::string_view sentence) {
  return std::unexpected(StoreError::refused(std::string(sentence)));
}

// The last line takes whatever is neither a comparison nor a candidate to be a media subject;
// std::get throws on any other kind, so a new kind needs its own branch before it.
store::Result<void> check_subject(const Context& ctx, const AnnotationSubject& subject) {
  if (const auto* pair = std::get_if<store::model::ComparisonSubject>(&subject.value)) {
    if (pair->left == pair->right)
      return refuse("a comparison note names two different candidates");
    return check_candidates(ctx, std::array{pair->left, pair->right});
  }
  if (const auto* one = std::get_if<store::model::CandidateSubject>(&subject.value))
    return check_candidate(ctx, one->candidate);
  return check_candidate(ctx, std::get<store::model::MediaSubject>(subject.value).candidate);
}

// A comparison is the same whichever side each candidate stands on and under whatever
// criterion version; a media item is its owner and its id.
bool same_subject(const AnnotationSubject& a, const AnnotationSubject& b) {
  // Equal indexes are what make each std::get on b below succeed; with differing kinds it would
  // throw.
  if (a.value.index() != b.value.index()) return false;
  if (const auto* x = std::get_if<store::model::ComparisonSubject>(&a.value)) {
    const auto& y = std::get<store::model::ComparisonSubject>(b.value);
    // A note on (A, B) may thus be superseded by one on (B, A), but not by one on (A, C).
    return (x->left == y.left && x->right == y.right) || (x->left == y.right && x->right == y.left);
  }
  if (const auto* x = std::get_if<store::model::CandidateSubject>(&a.value))
    return x->candidate == std::get<store::model::CandidateSubject>(b.value).candidate;
  const auto& x = std::get<store::model::MediaSubject>(a.value);
  const auto& y = std::get<store::model::MediaSubject>(b.value);
  return x.candidate == y.candidate && x.media == y.media;
}

store::Result<void> check_superseded(const Context& ctx, const Annotation& note,
                                     const std::string& superseded) {
  store::Annotations notes(ctx.store);
  const auto previous = TRY(notes.annotation(superseded));
  if (!previous) return refuse("the note being edited is no longer there");
  // The lookup above goes by id alone, so this comparison is what keeps an edit within the
  // decision.
  if (TRY(notes.annotation_decision(superseded)) != ctx.decision)
    return refuse("a note can only supersede one in the same comparison");
  if (previous->author != note.author)
    return refuse("a note can only supersede one written by the same party");
  if (!same_subject(previous->subject, note.subject))
    return refuse("a note can only supersede one about the same thing");
  // Keeps a note's versions in a single line. If P is already superseded by N, a note M is refused
  // here, while N itself passes.
  const auto successor = TRY(notes.annotation_successor(superseded));
  if (successor && *successor != note.id) return refuse("that note has already been edited");
  return {};
}

}  // namespace

store::Result<void> check(const Context& ctx, const Annotate& c) {
  const Annotation& note = c.annotation;
  // A mark on a stretch of a recording may say nothing.
  if (support::blank(note.note) &&
      !std::holds_alternative<store::model::TimeRange>(note.locus.value))
    return refuse("a note needs something in it");
  TRY(check_subject(ctx, note.subject));
  if (note.supersedes) TRY(check_superseded(ctx, note, *note.supersedes));
  return {};
}

// The id comes with the command, so this works before the note is stored.
store::Result<std::optional<Command>> inverse(const Context&, const Annotate& c) {
  return Command(Unannotate{c.annotation.id});
}

store::Result<void> apply(const Context& ctx, const Annotate& c) {
  return store::Annotations(ctx.store).add_annotation(ctx.decision, c.annotation);
}

store::Result<void> check(const Context&, const Unannotate&) { return {}; }

store::Result<std::optional<Command>> inverse(const Context& ctx, const Unannotate& c) {
  auto note = TRY(store::Annotations(ctx.store).annotation_in(ctx.decision, c.annotation));
  if (!note) return std::nullopt;
  return Command(Annotate{std::move(*note)});
}

store::Result<void> apply(const Context& ctx, const Unannotate& c) {
  return store::Annotations(ctx.store).delete_annotation(ctx.decision, c.annotation);
}

store::Result<void> check(const Context&, const ClearAnnotation&) { return {}; }

store::Result<std::optional<Command>> inverse(const Context& ctx, const ClearAnnotation& c) {
  auto lineage = TRY(store::Annotations(ctx.store).annotation_lineage_in(ctx.decision, c.head));
  if (lineage.empty()) return std::nullopt;
  return Command(RestoreAnnotation{std::move(lineage)});
}

store::Result<void> apply(const Context& ctx, const ClearAnnotation& c) {
  store::Annotations notes(ctx.store);
  // The whole lineage is read before the first delete, so removing an older version cannot cut
  // short the walk back from the head.
  for (const auto& note : TRY(notes.annotation_lineage_in(ctx.decision, c.head)))
    TRY(notes.delete_annotation(ctx.decision, note.id));
  return {};
}

store::Result<void> check(const Context&, const RestoreAnnotation&) { return {}; }

store::Result<std::optional<Command>> inverse(const Context&, const RestoreAnnotation& c) {
  if (c.annotations.empty()) return std::nullopt;
  // The list runs oldest first, so its last note is the head: clearing v3 yields a restore of v1,
  // v2, v3, whose inverse clears v3 again. The test above matters because back() on an empty list
  // is undefined.
  return Command(ClearAnnotation{c.annotations.back().id});
}

store::Result<void> apply(const Context& ctx, const RestoreAnnotation& c) {
  store::Annotations notes(ctx.store);
  // Oldest first puts each superseded note in the store before the one that names it.
  for (const auto& note : c.annotations) TRY(notes.add_annotation(ctx.decision, note));
  return {};
}

}  // namespace parimonde::command
