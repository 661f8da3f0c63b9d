// Forfeiting: older inverses give up the candidates a command removed for good.
#include <algorithm>

#include "command/execute.hpp"
#include "store/command_log.hpp"

namespace parimonde::command::execute {

namespace {

// Linear scan: trimming costs the length of a list times the number of removed ids. An empty
// `removed` matches nothing.
bool among(std::span<const kernel::CandidateId> removed, const kernel::CandidateId& id) {
  return std::find(removed.begin(), removed.end(), id) != removed.end();
}

template <class T, class Candidate>
void drop_naming(std::vector<T>& list, std::span<const kernel::CandidateId> removed,
                 Candidate candidate) {
  std::erase_if(list, [&](const T& entry) { return among(removed, candidate(entry)); });
}

// The inverse trimmed of the removed candidates; none when its kind cannot be trimmed.
std::optional<Command> trimmed(Command inverse, std::span<const kernel::CandidateId> removed) {
  if (auto* unimport = inverse.get<Unimport>()) {
    // The list is moved out and the filtered one assigned back, so nothing is copied. `restored`
    // holds records rather than ids and needs its own pass by each record's candidate.
    unimport->removed = without(std::move(unimport->removed), removed);
    drop_naming(unimport->restored, removed, [](const Refreshed& r) { return r.candidate; });
    return inverse;
  }
  if (auto* many = inverse.get<RemoveCandidates>()) {
    many->candidates = without(std::move(many->candidates), removed);
    return inverse;
  }
  if (auto* each = inverse.get<SetArchivedEach>()) {
    drop_naming(each->states, removed, [](const auto& state) { return state.first; });
    return inverse;
  }
  // A SetStatus inverse, for example, ends here, and the caller then clears it whole.
  return std::nullopt;
}

}  // namespace

std::vector<kernel::CandidateId> without(std::vector<kernel::CandidateId> ids,
                                         std::span<const kernel::CandidateId> removed) {
  std::erase_if(ids, [&](const kernel::CandidateId& id) { return among(removed, id); });
  return ids;
}

store::Result<void> forfeit_inverses_naming(store::Store& store, std::string_view decision,
                                            std::span<const kernel::CandidateId> removed) {
  for (const auto& row : TRY(store::CommandLog(store).undoable_all(decision))) {
    auto inverse = Command::from_json(row.text);
    if (!inverse) continue;  // left for undo to report
    // Taken before `*inverse` is moved from below. An inverse naming none of the removed
    // candidates keeps its stored text untouched.
    const auto named = inverse->subjects();
    if (std::none_of(named.begin(), named.end(),
                     [&](const auto& id) { return among(removed, id); }))
      continue;
    const auto kept = trimmed(std::move(*inverse), removed);
    // With a removed, a RemoveCandidates inverse of [a, b] is rewritten as [b], while one of [a]
    // has no subject left and is forfeited. A failed write returns at once, and the rows already
    // changed rely on the caller's transaction to be rolled back.
    if (kept && !kept->subjects().empty())
      TRY(store::CommandLog(store).set_inverse(row.seq, kept->to_json()));
    else
      TRY(store::CommandLog(store).forfeit_inverse(row.seq));
  }
  return {};
}

}  // namespace parimonde::command::execute
