#include "command/judgements.hpp"

#include <array>

#include "store/answers.hpp"
#include "store/history.hpp"
#include "support/utf8.hpp"

namespace parimonde::command {

namespace {

using store::StoreError;

store::Result<void> well_formed(const RecordPreference& c) {
  if (c.left == c.right)
    return std::unexpected(StoreError::refused("a candidate cannot be compared with itself"));
  if (c.source == kernel::Source::INFERRED)
    return std::unexpected(StoreError::refused(
        "an answer cannot be recorded as inferred: inference is derived, never given (§18.4)"));
  if (c.outcome.is_preferred() && c.outcome.candidate() != c.left &&
      c.outcome.candidate() != c.right)
    return std::unexpected(
        StoreError::refused("the preferred candidate has to be one of the two being compared"));
  return {};
}

StoreError event_not_found(const kernel::EventId& event) {
  return StoreError::not_found("event " + support::shortened(event.text()));
}

// Refused as not found unless the event is stored in the command's decision.
store::Result<void> in_decision(const Context& ctx, const kernel::EventId& event) {
  const auto owner = TRY(store::History(ctx.store).event_decision(event.view()));
  if (owner != ctx.decision) return std::unexpected(event_not_found(event));
  return {};
}

// What the graph implied for the pair through other judgements; none for a pair with a
// relation of its own, a graph that cannot be built or a candidate outside it.
std::optional<kernel::Outcome> expectation(const Context& ctx, const RecordPreference& c) {
  const kernel::PreferenceGraph* graph = ctx.graph;
  std::shared_ptr<const kernel::PreferenceGraph> kept;
  if (!graph) {
    // The view's graph, which the store keeps and grows by each answer recorded.
    auto read = store::Answers(ctx.store).graph(ctx.decision);
    if (!read) return std::nullopt;
    kept = std::move(*read);
    graph = kept.get();
  }
  const auto relation = graph->relation(c.left, c.right);
  if (!relation || !relation->is_inferred()) return std::nullopt;
  switch (relation->code) {
    case kernel::Relation::GREATER:
      return kernel::Outcome::preferred(c.left);
    case kernel::Relation::LESS:
      return kernel::Outcome::preferred(c.right);
    case kernel::Relation::EQUIVALENT:
      return kernel::Outcome::tie();
    default:
      return std::nullopt;
  }
}

// The event's present retirement as the command that puts it back, or `otherwise`.
store::Result<std::optional<Command>> retirement_or(const Context& ctx,
                                                    const kernel::EventId& event,
                                                    std::optional<Command> otherwise) {
  const auto reason = TRY(store::History(ctx.store).retirement_reason(event.view()));
  if (!reason) return otherwise;
  return Command(RetireEvent{event, *reason});
}

}  // namespace

store::Result<void> check(const Context& ctx, const RecordPreference& c) {
  TRY(well_formed(c));
  TRY(check_candidates(ctx, std::array{c.left, c.right}));
  if (TRY(store::History(ctx.store).event_recorded(c.event.view())))
    return std::unexpected(
        StoreError::refused("answer " + c.event.text() + " is already recorded"));
  return {};
}

store::Result<std::optional<Command>> inverse(const Context&, const RecordPreference& c) {
  return Command(RetireEvent{c.event, store::RetirementReason::Undone});
}

store::Result<void> apply(const Context& ctx, const RecordPreference& c) {
  const auto owner = TRY(store::History(ctx.store).event_decision(c.event.view()));
  if (owner && *owner != ctx.decision) return std::unexpected(event_not_found(c.event));
  // The stored event stays as it was written, whatever this command carries.
  if (owner) return store::History(ctx.store).reinstate_event(c.event.view());
  TRY(well_formed(c));
  // Read before the event is written: the graph is the decision as it stood.
  const auto expected = expectation(ctx, c);
  kernel::PreferenceEvent event;
  event.id = c.event;
  event.left = c.left;
  event.right = c.right;
  event.outcome = c.outcome;
  event.source = c.source;
  event.blind = c.blind;
  event.attribution = c.judged_by;
  return store::History(ctx.store).record_preference(ctx.decision, event, expected);
}

store::Result<void> check(const Context& ctx, const RetireEvent& c) {
  return in_decision(ctx, c.event);
}

store::Result<std::optional<Command>> inverse(const Context& ctx, const RetireEvent& c) {
  return retirement_or(ctx, c.event, Command(ReinstateEvent{c.event}));
}

store::Result<void> apply(const Context& ctx, const RetireEvent& c) {
  TRY(in_decision(ctx, c.event));
  return store::History(ctx.store).retire_event(c.event.view(), ctx.decision, c.reason);
}

store::Result<void> check(const Context& ctx, const ReinstateEvent& c) {
  return in_decision(ctx, c.event);
}

store::Result<std::optional<Command>> inverse(const Context& ctx, const ReinstateEvent& c) {
  return retirement_or(ctx, c.event, std::nullopt);
}

store::Result<void> apply(const Context& ctx, const ReinstateEvent& c) {
  TRY(in_decision(ctx, c.event));
  return store::History(ctx.store).reinstate_event(c.event.view());
}

store::Result<void> check(const Context& ctx, const NoteBlind&) { return check_decision(ctx); }

store::Result<std::optional<Command>> inverse(const Context&, const NoteBlind&) {
  return std::nullopt;
}

store::Result<void> apply(const Context&, const NoteBlind&) { return {}; }

}  // namespace parimonde::command
