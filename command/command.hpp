// Command: one change of a decision, a value of exactly one of 35 kinds, and its stored
// form.
//
// The stored text is compact JSON: "op" first with the kind's name, then every field of
// the kind in declaration order (a missing value as null, an empty list as []), nested
// records of the command log by the same rule and the model's records in their own forms.
// Each kind lists its fields once, `fields(self, visit)` calling visit.req(key, member) or
// visit.opt(key, member); that one list drives both writing and reading.
//
// Reading is strict and never repairs a text: only white space around one JSON object;
// "op" anywhere among the members, a string naming one of the kinds byte for byte, never
// twice; then the kind's fields by key in any order, unknown keys skipped, repeated keys
// refused, every `req` key present, no value of the wrong type (null included, unless the
// field is optional). A fault found while scanning the text or its "op" is described with
// " at line {line} column {column}"; a fault in the fields without a position.
//
// Subjects are the ids of the candidates a command is about, in an order fixed per kind
// (for a judgement the chosen candidate first); a kind about no candidate has none.
#pragma once

#include <array>
#include <cstddef>
#include <string>
#include <string_view>
#include <type_traits>
#include <utility>
#include <variant>
#include <vector>

#include "command/annotation_kinds.hpp"
#include "command/attribute_kinds.hpp"
#include "command/candidate_kinds.hpp"
#include "command/import_kinds.hpp"
#include "command/judgement_kinds.hpp"
#include "command/reading_kinds.hpp"
#include "command/settings_kinds.hpp"
#include "kernel/ids.hpp"
#include "store/error.hpp"

namespace parimonde::command {

// The kinds in declaration order; a kind's position here is its place in every list of
// names.
using Kind =
    std::variant<AddCandidate, RemoveCandidate, UpdateCandidate, SetStatus, SetCardKeys,
                 SetDimensions, RecordReading, ForgetReading, PlaceBlocks, SetReviewStateEach,
                 AddInterpreted, Import, Unimport, RemoveCandidates, SetArchivedEach, SetArchived,
                 SetAttribute, OverrideAttribute, RemoveAttribute, SetReviewState, RecordPreference,
                 SetGoal, SetRequirements, SetPairing, SetComposition, ArchiveDecision,
                 RenameDecision, SetCriterion, RetireEvent, ReinstateEvent, Annotate, Unannotate,
                 ClearAnnotation, RestoreAnnotation, NoteBlind>;

inline constexpr std::size_t kKindCount = std::variant_size_v<Kind>;

// Every "op" name, in declaration order.
inline constexpr std::array<std::string_view, kKindCount> kOps =
    []<std::size_t... I>(std::index_sequence<I...>) {
  return std::array<std::string_view, kKindCount>{std::variant_alternative_t<I, Kind>::kOp...};
}
(std::make_index_sequence<kKindCount>());

template <class K, class Variant>
struct IsAlternative : std::false_type {};
template <class K, class... T>
struct IsAlternative<K, std::variant<T...>> : std::bool_constant<(std::is_same_v<K, T> || ...)> {};
template <class K>
concept KindOf = IsAlternative<K, Kind>::value;

class Command {
 public:
  template <KindOf K>
  Command(K kind) : kind_(std::move(kind)) {}  // NOLINT: a kind is a command
  explicit Command(Kind kind) : kind_(std::move(kind)) {}

  const Kind& kind() const { return kind_; }
  Kind& kind() { return kind_; }
  // The kind's name, its "op".
  std::string_view op() const { return kOps[kind_.index()]; }
  // The kind's value when it is a K, else nullptr.
  template <KindOf K>
  const K* get() const {
    return std::get_if<K>(&kind_);
  }
  template <KindOf K>
  K* get() {
    return std::get_if<K>(&kind_);
  }

  // The stored text (file comment). Writing never fails: bytes that are not UTF-8 are
  // written as U+FFFD and a number that is not finite as null.
  std::string to_json() const;
  // The command a stored text holds, or Corrupt carrying the reader's description.
  static store::Result<Command> from_json(std::string_view text);
  // The candidates the command is about (file comment); reads nothing.
  std::vector<kernel::CandidateId> subjects() const;
  // The one-line history text (command/history_line.hpp); never fails.
  std::string summary() const;

  friend bool operator==(const Command&, const Command&) = default;

 private:
  Kind kind_;
};

}  // namespace parimonde::command
