/*
 * Carries out the five attribute commands against the store: each is checked first, has its
 * inverse built from the records as they stand, and is then applied. The inverse has to be taken
 * before the change, because afterwards the earlier record can no longer be read back. Commands
 * that bring back a whole record share one builder, which is handed the answer to give when no
 * record existed. Nothing is kept between calls; the store in the context is the only shared
 * state.
 */
#include "command/attribute_arms.hpp"

#include <algorithm>

#include <fmt/format.h>

#include "store/attributes.hpp"
#include "support/utf8.hpp"

namespace parimonde::command {

namespace {

using store::Attributes;
using store::model::AttributeValue;

// Keeps two outcomes apart: an empty optional means the key has no record, while an error means
// the read itself failed.
store::Result<std::optional<AttributeValue>> earlier(const Context& ctx,
                                                     const kernel::CandidateId& candidate,
                                                     std::string_view key) {
  return Attributes(ctx.store).attribute(candidate.view(), key);
}

// "set_attribute" with the earlier record, or `otherwise` when there was none.
store::Result<std::optional<Command>> restoring(const Context& ctx,
                                                const kernel::CandidateId& candidate,
                                                const std::string& key,
                                                std::optional<Command> otherwise) {
  auto record = TRY(earlier(ctx, candidate, key));
  // Each caller decides what a missing record means: another command that undoes the change, or
  // none when it cannot be undone.
  if (!record) return otherwise;
  return Command(SetAttribute{candidate, key, std::move(*record)});
}

// A change of an attribute the candidate does not have would be logged without an
// inverse, and logging it would end redo: refused before anything is written.
store::Result<void> check_present(const Context& ctx, const kernel::CandidateId& candidate,
                                  std::string_view key) {
  // The candidate goes first, so an unknown one is reported as not found and not as lacking the
  // attribute.
  TRY(check_candidate(ctx, candidate));
  if (!TRY(earlier(ctx, candidate, key)))
    return std::unexpected(store::StoreError::refused(
        fmt::format("that candidate has no attribute “{}”", support::shortened(key))));
  return {};
}

}  // namespace

store::Result<void> check(const Context& ctx, const SetAttribute& c) {
  return check_candidate(ctx, c.candidate);
}

store::Result<std::optional<Command>> inverse(const Context& ctx, const SetAttribute& c) {
  // Setting “colour” where there was none yields a "remove_attribute" of “colour”; setting it over
  // an existing record yields a "set_attribute" with that record.
  return restoring(ctx, c.candidate, c.key, Command(RemoveAttribute{c.candidate, c.key}));
}

store::Result<void> apply(const Context& ctx, const SetAttribute& c) {
  return Attributes(ctx.store).set_attribute(c.candidate.view(), c.key, c.value);
}

store::Result<void> check(const Context& ctx, const OverrideAttribute& c) {
  return check_candidate(ctx, c.candidate);
}

store::Result<std::optional<Command>> inverse(const Context& ctx, const OverrideAttribute& c) {
  // The inverse is not another override, since that carries only a value and could not restore a
  // record that had no override before.
  return restoring(ctx, c.candidate, c.key, std::nullopt);
}

store::Result<void> apply(const Context& ctx, const OverrideAttribute& c) {
  return Attributes(ctx.store).override_attribute(c.candidate.view(), c.key, c.value);
}

store::Result<void> check(const Context& ctx, const RemoveAttribute& c) {
  return check_present(ctx, c.candidate, c.key);
}

store::Result<std::optional<Command>> inverse(const Context& ctx, const RemoveAttribute& c) {
  // The check has already refused a missing key, so a record is expected here and the empty
  // fallback is not normally reached.
  return restoring(ctx, c.candidate, c.key, std::nullopt);
}

store::Result<void> apply(const Context& ctx, const RemoveAttribute& c) {
  return Attributes(ctx.store).remove_attribute(c.candidate.view(), c.key);
}

store::Result<void> check(const Context& ctx, const SetReviewState& c) {
  return check_present(ctx, c.candidate, c.key);
}

store::Result<std::optional<Command>> inverse(const Context& ctx, const SetReviewState& c) {
  const auto record = TRY(earlier(ctx, c.candidate, c.key));
  if (!record) return std::nullopt;
  // Only the state is carried, unlike the inverses that put back a whole record.
  return Command(SetReviewState{c.candidate, c.key, record->review_state});
}

store::Result<void> apply(const Context& ctx, const SetReviewState& c) {
  return Attributes(ctx.store).set_review_state(c.candidate.view(), c.key, c.state);
}

// Looser than the single form: keys without a record pass here.
store::Result<void> check(const Context& ctx, const SetReviewStateEach& c) {
  return check_candidate(ctx, c.candidate);
}

store::Result<std::optional<Command>> inverse(const Context& ctx, const SetReviewStateEach& c) {
  // Read once, before anything changes: a repeated key gets its state from before the
  // command every time it stands.
  const auto records = TRY(Attributes(ctx.store).attributes_of(c.candidate.view()));
  SetReviewStateEach before{c.candidate, {}};
  before.states.reserve(c.states.size());
  for (const auto& [key, state] : c.states) {
    const auto found = std::find_if(records.begin(), records.end(),
                                    [&](const auto& record) { return record.first == key; });
    // With a record for “size” but none for “colour”, the entries size, colour, size become size's
    // present state, Unreviewed, size's present state. Both size entries agree, so undo ends on
    // the right state whatever their order.
    before.states.emplace_back(key, found == records.end() ? store::model::ReviewState::Unreviewed
                                                           : found->second.review_state);
  }
  return Command(std::move(before));
}

// Stops at the first failure with the entries before it already written, so it relies on running
// inside the caller's transaction.
store::Result<void> apply(const Context& ctx, const SetReviewStateEach& c) {
  for (const auto& [key, state] : c.states)
    TRY(Attributes(ctx.store).set_review_state(c.candidate.view(), key, state));
  return {};
}

}  // namespace parimonde::command
