/*
 * Ties each settings command to the read and the write of its value in the Decisions store. A
 * check looks only at the command's own value, an inverse only at the stored one, and apply
 * overwrites the stored one. The inverse must therefore be taken before apply, or it would carry
 * the new value and undo nothing. Most values go to the store as they came, but a composition is
 * put in key order and a criterion is trimmed first.
 */
#include "command/settings_arms.hpp"

#include "command/codec.hpp"
#include "store/decisions.hpp"
#include "support/json_write.hpp"
#include "support/white_space.hpp"

namespace parimonde::command {

namespace {

using store::Decisions;
using store::StoreError;

// Copies the sentence into the error, so callers may pass a view of a temporary text.
store::Result<void> refuse(std::string_view sentence) {
  return std::unexpected(StoreError::refused(std::string(sentence)));
}

}  // namespace

store::Result<void> check(const Context&, const SetCardKeys&) { return {}; }

// With [a] stored and [b] in the command this answers [a]; the inverse of that, taken once [b] is
// stored, answers [b] again, which serves redo.
store::Result<std::optional<Command>> inverse(const Context& ctx, const SetCardKeys&) {
  return Command(SetCardKeys{TRY(Decisions(ctx.store).decision_card_keys(ctx.decision))});
}

store::Result<void> apply(const Context& ctx, const SetCardKeys& c) {
  return Decisions(ctx.store).set_card_keys(ctx.decision, c.keys);
}

store::Result<void> check(const Context&, const SetDimensions&) { return {}; }

store::Result<std::optional<Command>> inverse(const Context& ctx, const SetDimensions&) {
  return Command(SetDimensions{TRY(Decisions(ctx.store).decision_dimensions(ctx.decision))});
}

store::Result<void> apply(const Context& ctx, const SetDimensions& c) {
  return Decisions(ctx.store).set_dimensions(ctx.decision, c.names);
}

store::Result<void> check(const Context&, const SetGoal& c) {
  // The size k is tested for a shortlist alone; goals of another kind pass whatever k holds.
  if (c.goal.kind == kernel::RankingGoal::Kind::Shortlist && c.goal.k == 0)
    return refuse("a shortlist needs at least one place");
  return {};
}

store::Result<std::optional<Command>> inverse(const Context& ctx, const SetGoal&) {
  return Command(SetGoal{TRY(Decisions(ctx.store).decision_goal(ctx.decision))});
}

store::Result<void> apply(const Context& ctx, const SetGoal& c) {
  return Decisions(ctx.store).set_goal(ctx.decision, c.goal);
}

store::Result<void> check(const Context&, const SetRequirements& c) {
  if (auto valid = store::model::validate_requirements(c.requirements); !valid)
    return refuse(store::model::sentence(valid.error()));
  return {};
}

store::Result<std::optional<Command>> inverse(const Context& ctx, const SetRequirements&) {
  return Command(SetRequirements{TRY(Decisions(ctx.store).decision_requirements(ctx.decision))});
}

store::Result<void> apply(const Context& ctx, const SetRequirements& c) {
  return Decisions(ctx.store).set_requirements(ctx.decision, c.requirements);
}

store::Result<void> check(const Context&, const SetPairing&) { return {}; }

store::Result<std::optional<Command>> inverse(const Context& ctx, const SetPairing&) {
  return Command(SetPairing{TRY(Decisions(ctx.store).decision_pairing(ctx.decision))});
}

store::Result<void> apply(const Context& ctx, const SetPairing& c) {
  return Decisions(ctx.store).set_pairing(ctx.decision, c.pairing);
}

store::Result<void> check(const Context&, const SetComposition&) { return {}; }

store::Result<std::optional<Command>> inverse(const Context& ctx, const SetComposition&) {
  const auto stored = TRY(Decisions(ctx.store).decision_composition(ctx.decision));
  // No stored rule gives the default command, whose null value apply turns back into no rule.
  if (!stored) return Command(SetComposition{});
  // Text that does not parse ends the inverse with an error, so no undo is built from a rule that
  // could not be read. The parsed document stays in a local while its root is copied.
  auto read = TRY(support::json::parse(*stored));
  return Command(SetComposition{codec::canonical(read.root())});
}

store::Result<void> apply(const Context& ctx, const SetComposition& c) {
  // Stays empty for a null value, so that the store gets no rule instead of the text "null".
  std::optional<std::string> text;
  // Sorting the keys gives equal rules equal text: {"b":[2,1],"a":3} is stored as
  // {"a":3,"b":[2,1]}, with the array's order kept.
  if (!c.composition.is_null()) text = support::json::write(codec::canonical(c.composition));
  return Decisions(ctx.store).set_composition(ctx.decision, text);
}

store::Result<void> check(const Context&, const ArchiveDecision&) { return {}; }

// Answers the stored flag, not the opposite of the command's: archiving a decision that is already
// archived has an inverse that leaves it archived.
store::Result<std::optional<Command>> inverse(const Context& ctx, const ArchiveDecision&) {
  return Command(ArchiveDecision{TRY(Decisions(ctx.store).decision_archived(ctx.decision))});
}

store::Result<void> apply(const Context& ctx, const ArchiveDecision& c) {
  return Decisions(ctx.store).set_archived(ctx.decision, c.archived);
}

store::Result<void> check(const Context&, const RenameDecision& c) {
  if (support::blank(c.name))
    return refuse("a decision needs a name: the window has nothing else to show");
  return {};
}

// Only the name is taken from the decision's meta record, so undoing a rename puts back nothing
// else.
store::Result<std::optional<Command>> inverse(const Context& ctx, const RenameDecision&) {
  return Command(RenameDecision{TRY(Decisions(ctx.store).decision_meta(ctx.decision)).name});
}

store::Result<void> apply(const Context& ctx, const RenameDecision& c) {
  return Decisions(ctx.store).rename_decision(ctx.decision, c.name);
}

store::Result<void> check(const Context&, const SetCriterion&) { return {}; }

store::Result<std::optional<Command>> inverse(const Context& ctx, const SetCriterion&) {
  return Command(SetCriterion{TRY(Decisions(ctx.store).decision_criterion(ctx.decision)).text});
}

store::Result<void> apply(const Context& ctx, const SetCriterion& c) {
  std::optional<std::string_view> wording;
  // A missing criterion and one of white space alone both leave the wording empty, which clears
  // it; "  low price " becomes "low price". The wording is a view into the command's text, which
  // outlives the call.
  if (c.criterion && !support::blank(*c.criterion)) wording = support::trim_white(*c.criterion);
  // Only an error is passed on; anything else the call answers is dropped.
  TRY(Decisions(ctx.store).set_criterion(ctx.decision, wording));
  return {};
}

}  // namespace parimonde::command
