/*
 * Carries out the commands that add, edit, re-status, archive and remove candidates. Checks settle
 * whether the decision, the candidates and the title are acceptable; inverses then read the
 * candidate's present values where the command alone does not hold them, so they must run before
 * the change is applied. The apply step hands the work to the store, which can still refuse what
 * the check let through, as with removals.
 */
#include "command/candidate_arms.hpp"

#include "store/candidates.hpp"
#include "support/white_space.hpp"

namespace parimonde::command {

namespace {

using store::Candidates;

// The result points into the given string, so the command that owns the text must outlive the
// store call using it.
std::optional<std::string_view> view(const std::optional<std::string>& text) {
  if (!text) return std::nullopt;
  return *text;
}

}  // namespace

store::Result<void> check_title(std::string_view title) {
  if (support::blank(title))
    return std::unexpected(store::StoreError::refused("a candidate needs a title"));
  return {};
}

store::Result<void> check(const Context& ctx, const AddCandidate& c) {
  // There is no existing candidate to look up yet, so the decision that will hold it is what has
  // to exist.
  TRY(check_decision(ctx));
  return check_title(c.title);
}

// Needs no store read, because the command already names the id that undo has to remove.
store::Result<std::optional<Command>> inverse(const Context&, const AddCandidate& c) {
  return Command(RemoveCandidate{c.candidate});
}

store::Result<void> apply(const Context& ctx, const AddCandidate& c) {
  store::NewCandidate fresh;
  fresh.title = c.title;
  TRY(Candidates(ctx.store).add_candidate(ctx.decision, c.candidate.view(), fresh));
  return {};
}

store::Result<void> check(const Context& ctx, const RemoveCandidate& c) {
  return check_candidate(ctx, c.candidate);
}

store::Result<std::optional<Command>> inverse(const Context&, const RemoveCandidate&) {
  return std::nullopt;
}

// The check only proves that the candidate belongs to the decision; the refusal of a compared
// candidate comes from here.
store::Result<void> apply(const Context& ctx, const RemoveCandidate& c) {
  return Candidates(ctx.store).remove_candidate(c.candidate.view());
}

store::Result<void> check(const Context& ctx, const UpdateCandidate& c) {
  TRY(check_candidate(ctx, c.candidate));
  return check_title(c.title);
}

store::Result<std::optional<Command>> inverse(const Context& ctx, const UpdateCandidate& c) {
  // Held as a non-const copy so that its texts can be moved into the inverse.
  auto now = TRY(Candidates(ctx.store).get_candidate(c.candidate.view()));
  return Command(UpdateCandidate{c.candidate, std::move(now.title), std::move(now.subtitle),
                                 std::move(now.notes), std::move(now.content)});
}

store::Result<void> apply(const Context& ctx, const UpdateCandidate& c) {
  return Candidates(ctx.store).update_candidate(c.candidate.view(), c.title, view(c.subtitle),
                                                c.notes, view(c.content));
}

store::Result<void> check(const Context& ctx, const SetStatus& c) {
  return check_candidate(ctx, c.candidate);
}

store::Result<std::optional<Command>> inverse(const Context& ctx, const SetStatus& c) {
  const auto now = TRY(Candidates(ctx.store).get_candidate(c.candidate.view()));
  // Setting Inbox on a candidate already in Inbox still gives an inverse, one that sets Inbox
  // again.
  return Command(SetStatus{c.candidate, now.status});
}

store::Result<void> apply(const Context& ctx, const SetStatus& c) {
  return Candidates(ctx.store).set_status(c.candidate.view(), c.status);
}

store::Result<void> check(const Context& ctx, const RemoveCandidates& c) {
  return check_candidates(ctx, c.candidates);
}

store::Result<std::optional<Command>> inverse(const Context&, const RemoveCandidates&) {
  return std::nullopt;
}

store::Result<void> apply(const Context& ctx, const RemoveCandidates& c) {
  Candidates candidates(ctx.store);
  // All are asked first, so that a refusal deletes nothing.
  for (const auto& id : c.candidates) TRY(candidates.removable(id.view()));
  // With A, B and C listed and B compared, the first loop stops at B while A is still in place;
  // this loop starts only once all three have passed.
  for (const auto& id : c.candidates) TRY(candidates.remove_candidate(id.view()));
  return {};
}

store::Result<void> check(const Context& ctx, const SetArchivedEach& c) {
  if (c.states.empty()) return std::unexpected(store::StoreError::refused("nothing was selected"));
  // The entries are pairs but the shared check takes a run of ids, so the ids are copied out and
  // checked against a single read of the decision's candidates.
  std::vector<kernel::CandidateId> ids;
  ids.reserve(c.states.size());
  for (const auto& [id, archived] : c.states) ids.push_back(id);
  return check_candidates(ctx, ids);
}

store::Result<std::optional<Command>> inverse(const Context& ctx, const SetArchivedEach& c) {
  SetArchivedEach before;
  before.states.reserve(c.states.size());
  // If A is not archived, the entries (A, true), (A, false) give (A, false), (A, false), because
  // nothing is written between the reads.
  for (const auto& [id, archived] : c.states)
    before.states.emplace_back(id, TRY(Candidates(ctx.store).get_candidate(id.view())).archived);
  return Command(std::move(before));
}

store::Result<void> apply(const Context& ctx, const SetArchivedEach& c) {
  // A failure ends the loop after earlier entries were written, so the surrounding transaction is
  // what keeps the list whole.
  for (const auto& [id, archived] : c.states)
    TRY(Candidates(ctx.store).set_archived(id.view(), archived));
  return {};
}

store::Result<void> check(const Context& ctx, const SetArchived& c) {
  return check_candidate(ctx, c.candidate);
}

store::Result<std::optional<Command>> inverse(const Context& ctx, const SetArchived& c) {
  const auto now = TRY(Candidates(ctx.store).get_candidate(c.candidate.view()));
  return Command(SetArchived{c.candidate, now.archived});
}

store::Result<void> apply(const Context& ctx, const SetArchived& c) {
  return Candidates(ctx.store).set_archived(c.candidate.view(), c.archived);
}

}  // namespace parimonde::command
