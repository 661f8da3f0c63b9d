// The candidates each kind is about.
#include <algorithm>

#include "command/command.hpp"

namespace parimonde::command {

namespace {

using Ids = std::vector<kernel::CandidateId>;

// First-seen order is kept and repeats are dropped: adding A, B, A leaves A, B. The scan is
// linear.
void add_once(Ids& ids, const kernel::CandidateId& id) {
  if (std::find(ids.begin(), ids.end(), id) == ids.end()) ids.push_back(id);
}

// A comparison note is about its left then its right candidate, any other note about its
// candidate.
Ids about(const store::model::AnnotationSubject& subject) {
  using Subject = store::model::AnnotationSubject;
  // The two get_if branches run first, so the std::get at the end is reached only by what is left
  // and must find Media. A further alternative in the variant needs its own branch here, or
  // std::get throws std::bad_variant_access.
  if (const auto* pair = std::get_if<Subject::Comparison>(&subject.value))
    return {pair->left, pair->right};
  if (const auto* candidate = std::get_if<Subject::Candidate>(&subject.value))
    return {candidate->candidate};
  return {std::get<Subject::Media>(subject.value).candidate};
}

Ids holders(const std::vector<BlockPlacement>& placements) {
  Ids ids;
  for (const auto& placement : placements)
    for (const auto& holder : placement.held_by) add_once(ids, holder.candidate);
  return ids;
}

// Picks out kinds with a member called candidate that converts to an id. It makes that operator()
// more constrained than the catch-all below, so overload resolution prefers it; the non-template
// overloads win over both.
template <class K>
concept NamesOneCandidate = requires(const K& k) {
  { k.candidate } -> std::convertible_to<kernel::CandidateId>;
};

struct Of {
  template <NamesOneCandidate K>
  Ids operator()(const K& k) const {
    return {k.candidate};
  }
  Ids operator()(const RecordReading& k) const { return holders(k.placements); }
  Ids operator()(const PlaceBlocks& k) const { return holders(k.placements); }
  // Ids are copied entry by entry, so a candidate listed twice appears twice, unlike in holders().
  Ids operator()(const AddInterpreted& k) const {
    Ids ids;
    for (const auto& entry : k.candidates) ids.push_back(entry.candidate);
    return ids;
  }
  Ids operator()(const Import& k) const {
    Ids ids;
    for (const auto& entry : k.created) ids.push_back(entry.candidate);
    for (const auto& entry : k.refreshed) ids.push_back(entry.candidate);
    return ids;
  }
  Ids operator()(const Unimport& k) const {
    Ids ids = k.removed;
    for (const auto& entry : k.restored) ids.push_back(entry.candidate);
    return ids;
  }
  Ids operator()(const RemoveCandidates& k) const { return k.candidates; }
  Ids operator()(const SetArchivedEach& k) const {
    Ids ids;
    for (const auto& [candidate, archived] : k.states) ids.push_back(candidate);
    return ids;
  }
  // The chosen candidate first.
  Ids operator()(const RecordPreference& k) const {
    // With left A and right B, a preference for B gives B, A; a preference for A, or an outcome
    // without one, gives A, B. is_preferred() is tested first, so candidate() is asked only of a
    // preference.
    if (k.outcome.is_preferred() && k.outcome.candidate() != k.left) return {k.right, k.left};
    return {k.left, k.right};
  }
  Ids operator()(const Annotate& k) const { return about(k.annotation.subject); }
  Ids operator()(const RestoreAnnotation& k) const {
    Ids ids;
    for (const auto& note : k.annotations)
      for (const auto& id : about(note.subject)) add_once(ids, id);
    return ids;
  }
  // Every other kind is about the decision as a whole or names no candidate.
  template <class K>
  Ids operator()(const K&) const {
    // A new kind that keeps its ids under another member name compiles and lands here with an
    // empty list, so it needs an overload of its own.
    return {};
  }
};

}  // namespace

std::vector<kernel::CandidateId> Command::subjects() const { return std::visit(Of{}, kind_); }

}  // namespace parimonde::command
