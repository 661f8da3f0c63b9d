// Undo, redo and the history state over the decision's log.
#include "command/undo.hpp"

#include <algorithm>
#include <utility>

#include <fmt/format.h>

#include "command/execute.hpp"
#include "command/history_line.hpp"
#include "store/candidates.hpp"
#include "store/command_log.hpp"
#include "support/json_write.hpp"

namespace parimonde::command {

namespace {

using store::StoreError;
using store::sqlite::Begin;
using store::sqlite::Transaction;

// An answer withdrawn by undoing the command that recorded it is UNDONE, so the graph
// treats it as never given; an inverse stored as USER_WITHDRAWN for that same event (as
// older rows hold) is carried out as UNDONE.
store::Result<void> undo_a_recorded_answer(store::CommandLog& log, std::int64_t seq,
                                           Command& inverse) {
  auto* retire = inverse.get<RetireEvent>();
  if (!retire || retire->reason != store::RetirementReason::UserWithdrawn) return {};
  const auto text = TRY(log.logged_command(seq));
  if (!text) return {};
  const auto logged = Command::from_json(*text);
  if (!logged) return {};
  const auto* recorded = logged->get<RecordPreference>();
  if (recorded && recorded->event.view() == retire->event.view())
    retire->reason = store::RetirementReason::Undone;
  return {};
}

// A candidate that a comparison names is never removed by undo.
store::Result<void> refuse_removing_a_compared(store::Store& store, const Command& inverse) {
  store::Candidates candidates(store);
  for (const auto& id : execute::removals(inverse)) {
    const std::int64_t count = TRY(candidates.comparisons_naming(id.view()));
    if (count < 1) continue;
    auto found = candidates.get_candidate(id.view());
    return std::unexpected(StoreError::refused(
        still_compared(found ? std::string_view(found->title) : id.view(), count)));
  }
  return {};
}

// Steps inside undo's transaction, after the row was found.
store::Result<void> undo_row(store::Store& store, std::string_view decision,
                             const store::LoggedText& row) {
  store::CommandLog log(store);
  auto inverse = TRY(Command::from_json(row.text));
  TRY(undo_a_recorded_answer(log, row.seq, inverse));
  TRY(refuse_removing_a_compared(store, inverse));
  TRY(execute::apply(store, decision, inverse));
  TRY(log.set_command_state(row.seq, store::kUndone));
  return {};
}

bool clears_the_inverse(const StoreError& e) {
  using K = StoreError::Kind;
  return e.kind() == K::Corrupt || e.kind() == K::NotFound || e.kind() == K::Refused;
}

// The row can no longer be undone; it stays applied.
store::Result<void> drop_inverse(store::Store& store, std::int64_t seq) {
  auto transaction = TRY(Transaction::begin(store.connection(), Begin::Deferred));
  TRY(store::CommandLog(store).forfeit_inverse(seq));
  return transaction.commit();
}

template <class T, class Keep>
void keep_if(std::vector<T>& list, Keep keep) {
  list.erase(std::remove_if(list.begin(), list.end(), [&](const T& e) { return !keep(e); }),
             list.end());
}

// Redo brings back only the candidates its row's inverse still names: forfeiting trimmed
// the others out of it since.
void narrow(Command& command, const std::vector<kernel::CandidateId>& named) {
  const auto named_id = [&](const kernel::CandidateId& id) {
    return std::find(named.begin(), named.end(), id) != named.end();
  };
  if (auto* k = command.get<AddInterpreted>())
    keep_if(k->candidates, [&](const Interpreted& e) { return named_id(e.candidate); });
  else if (auto* k = command.get<Import>()) {
    keep_if(k->created, [&](const Imported& e) { return named_id(e.candidate); });
    keep_if(k->refreshed, [&](const Refreshed& e) { return named_id(e.candidate); });
  } else if (auto* k = command.get<SetArchivedEach>())
    keep_if(k->states, [&](const auto& e) { return named_id(e.first); });
}

store::Result<void> redo_within(store::Store& store, std::string_view decision) {
  store::CommandLog log(store);
  const auto row = TRY(log.redoable(decision));
  if (!row) return {};
  auto command = TRY(Command::from_json(row->text));
  if (const auto inverse_text = TRY(log.logged_inverse(row->seq))) {
    const auto inverse = TRY(Command::from_json(*inverse_text));
    narrow(command, inverse.subjects());
  }
  TRY(execute::apply(store, decision, command));
  TRY(log.set_command_state(row->seq, store::kApplied));
  return {};
}

// The one-line text and its names; none for a text that no longer reads.
std::optional<std::string> label(store::Store& store, std::string_view stored) {
  auto command = Command::from_json(stored);
  if (!command) return std::nullopt;
  std::string line = command->summary();
  if (const auto subject = subject_of(store, *command)) line = fmt::format("{} {}", line, *subject);
  return line;
}

}  // namespace

std::string still_compared(std::string_view title, std::int64_t comparisons) {
  return fmt::format(
      "this cannot be undone: “{}” now appears in {}, and a comparison stays on the record; "
      "archive it instead",
      title, plural(static_cast<std::uint64_t>(comparisons), "recorded comparison"));
}

store::Result<void> undo_last(store::Store& store, std::string_view decision) {
  const auto row = TRY(store::CommandLog(store).undoable(decision));
  if (!row) return {};
  store::Result<void> done = [&]() -> store::Result<void> {
    auto transaction = TRY(Transaction::begin(store.connection(), Begin::Deferred));
    // Leaving without the commit rolls back, before any clean-up below begins.
    TRY(undo_row(store, decision, *row));
    return transaction.commit();
  }();
  if (done || !clears_the_inverse(done.error())) return done;
  TRY(drop_inverse(store, row->seq));
  return done;
}

store::Result<void> redo_last(store::Store& store, std::string_view decision) {
  auto transaction = TRY(Transaction::begin(store.connection(), Begin::Deferred));
  TRY(redo_within(store, decision));
  return transaction.commit();
}

store::Result<HistoryState> history_state(store::Store& store, std::string_view decision) {
  store::CommandLog log(store);
  HistoryState state;
  if (const auto row = TRY(log.undoable(decision))) state.undo = label(store, row->text);
  if (const auto row = TRY(log.redoable(decision))) state.redo = label(store, row->text);
  return state;
}

std::string to_json(const HistoryState& state) {
  support::json::Writer w;
  w.begin_object().key("undo").optional(state.undo).key("redo").optional(state.redo).end_object();
  return w.take();
}

}  // namespace parimonde::command
