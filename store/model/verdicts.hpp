// Small vocabularies of a decision: why a judgement was retired, how media items are
// paired on the comparison screen, a person's verdict against a requirement and the tokens
// of a requirement's test; with the pairing list and the marks list.
//
// Every token is read byte for byte (see codec.hpp): "user_withdrawn" is refused and the
// refusal lists the four reasons in order. Lists keep their stored order and repetitions.
#pragma once

#include <array>
#include <string_view>
#include <utility>
#include <vector>

#include "kernel/ids.hpp"
#include "store/model/codec.hpp"

namespace parimonde::store::model {

// A retired judgement stays in the history but no longer counts; one whose latest reason
// is Undone also counts as undone.
enum class RetirementReason { ContextChanged, InvalidatedByMerge, UserWithdrawn, Undone };

// One strategy for matching a media item of one side to one of the other: by file name,
// the one item of a kind on each side, or by position in the lists.
enum class Pairing { ByName, ByKind, ByIndex };

// Tried in list order, the first partner found wins; empty means items are not matched.
using PairingList = std::vector<Pairing>;

// A person's mark of one candidate against one requirement.
enum class Verdict { Passes, Fails };

// The marks a person gave against one requirement; a candidate may appear more than once
// here (the command that sets requirements refuses that, the reader does not).
using Marks = std::vector<std::pair<kernel::CandidateId, Verdict>>;

enum class RuleOp { Under, AtMost, AtLeast, Over };

enum class RuleUnit { Money, Days, Weeks, Months, Years, Number };

// An array of pairing tokens, e.g. ["by_name","by_index"].
void write(json::Writer& w, const PairingList& list);
json::Result<PairingList> read_pairing_list(const json::Value& v);

// An array of [candidate id, verdict token] arrays.
void write(json::Writer& w, const Marks& marks);
json::Result<Marks> read_marks(const json::Value& v);

}  // namespace parimonde::store::model

template <>
struct parimonde::store::model::TokenNames<parimonde::store::model::RetirementReason> {
  static constexpr std::array<std::string_view, 4> names{"CONTEXT_CHANGED", "INVALIDATED_BY_MERGE",
                                                         "USER_WITHDRAWN", "UNDONE"};
};
template <>
struct parimonde::store::model::TokenNames<parimonde::store::model::Pairing> {
  static constexpr std::array<std::string_view, 3> names{"by_name", "by_kind", "by_index"};
};
template <>
struct parimonde::store::model::TokenNames<parimonde::store::model::Verdict> {
  static constexpr std::array<std::string_view, 2> names{"PASSES", "FAILS"};
};
template <>
struct parimonde::store::model::TokenNames<parimonde::store::model::RuleOp> {
  static constexpr std::array<std::string_view, 4> names{"UNDER", "AT_MOST", "AT_LEAST", "OVER"};
};
template <>
struct parimonde::store::model::TokenNames<parimonde::store::model::RuleUnit> {
  static constexpr std::array<std::string_view, 6> names{"MONEY",  "DAYS",  "WEEKS",
                                                         "MONTHS", "YEARS", "NUMBER"};
};
