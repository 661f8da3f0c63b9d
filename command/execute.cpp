// The road and the dispatch of its three per-kind questions.
#include "command/execute.hpp"

#include <malloc.h>

#include "command/annotation_arms.hpp"
#include "command/arms.hpp"
#include "command/attribute_arms.hpp"
#include "command/candidate_arms.hpp"
#include "command/import_arms.hpp"
#include "command/judgements.hpp"
#include "command/reading_arms.hpp"
#include "command/settings_arms.hpp"
#include "store/command_log.hpp"
#include "store/history.hpp"

namespace parimonde::command::execute {

namespace {

using store::StoreError;

// From this length of stored text on, the freed record goes back to the system at once.
constexpr std::size_t kLargeText = 16 << 20;

// Kinds that can never be undone: their inverse is none without a read.
bool never_undone(const Command& command) {
  return command.get<RemoveCandidate>() || command.get<RemoveCandidates>() ||
         command.get<Unimport>() || command.get<NoteBlind>();
}

}  // namespace

store::Result<void> validate(store::Store& store, std::string_view decision,
                             const Command& command) {
  const Context ctx{store, decision};
  return std::visit([&](const auto& kind) { return check(ctx, kind); }, command.kind());
}

store::Result<void> refuse_retiring_an_undone_answer(store::Store& store, const Command& command) {
  const auto* retire = command.get<RetireEvent>();
  if (!retire || retire->reason == store::RetirementReason::Undone) return {};
  if (TRY(store::History(store).retirement_reason(retire->event.view())) ==
      store::RetirementReason::Undone)
    return std::unexpected(StoreError::refused(
        "that answer has already been undone, so there is nothing left to withdraw"));
  return {};
}

store::Result<std::optional<Command>> invert(store::Store& store, std::string_view decision,
                                             const Command& command) {
  if (never_undone(command)) return std::nullopt;
  const Context ctx{store, decision};
  return std::visit([&](const auto& kind) { return inverse(ctx, kind); }, command.kind());
}

store::Result<void> apply(store::Store& store, std::string_view decision, const Command& command,
                          const kernel::PreferenceGraph* graph) {
  const Context ctx{store, decision, graph};
  return std::visit([&](const auto& kind) { return command::apply(ctx, kind); }, command.kind());
}

std::vector<kernel::CandidateId> removals(const Command& command) {
  if (const auto* one = command.get<RemoveCandidate>()) return {one->candidate};
  if (const auto* many = command.get<RemoveCandidates>()) return many->candidates;
  if (const auto* unimport = command.get<Unimport>()) return unimport->removed;
  return {};
}

namespace {

// Steps 2 to 9, inside the open transaction.
store::Result<void> within(store::Store& store, std::string_view decision, Command command,
                           const Step& step, const kernel::PreferenceGraph* graph) {
  TRY(refuse_retiring_an_undone_answer(store, command));
  const auto inverse = TRY(invert(store, decision, command));
  TRY(apply(store, decision, command, graph));
  const std::string text = command.to_json();
  std::optional<std::string> inverse_text;
  if (inverse) inverse_text = inverse->to_json();
  const bool note = command.get<NoteBlind>() != nullptr;
  const auto removed = removals(command);
  // Written out, the records go before the row is: an import's text is not held once
  // more while SQLite builds the row from it.
  { const Command done = std::move(command); }
  // A large record's many passages were freed inside the allocator's heaps, where they stay
  // resident; hand them back before SQLite copies the row.
  if (text.size() >= kLargeText) malloc_trim(0);
  // A blind note leaves the decision's redo as it was; every other command ends it.
  if (note)
    TRY(store::CommandLog(store).append_note(decision, text, inverse_text));
  else
    TRY(store::CommandLog(store).append_command(decision, text, inverse_text));
  if (!removed.empty()) TRY(forfeit_inverses_naming(store, decision, removed));
  if (step) TRY(step(store));
  return {};
}

}  // namespace

store::Result<void> execute_with(store::Store& store, std::string_view decision, Command command,
                                 const Step& step, const kernel::PreferenceGraph* graph) {
  TRY(validate(store, decision, command));
  auto transaction =
      TRY(store::sqlite::Transaction::begin(store.connection(), store::sqlite::Begin::Deferred));
  // Leaving without the commit rolls everything back.
  TRY(within(store, decision, std::move(command), step, graph));
  TRY(transaction.commit());
  return {};
}

}  // namespace parimonde::command::execute

namespace parimonde::command {

store::Result<void> commit(store::Store& store, std::string_view decision, Command command) {
  return execute::execute_with(store, decision, std::move(command));
}

store::Result<void> commit_with(store::Store& store, std::string_view decision, Command command,
                                const execute::Step& step, const kernel::PreferenceGraph* graph) {
  return execute::execute_with(store, decision, std::move(command), step, graph);
}

}  // namespace parimonde::command
