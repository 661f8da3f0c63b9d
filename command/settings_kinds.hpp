// The kinds that change a setting of the decision as a whole. Each carries the whole new
// value of its setting, never a change to the old one.
#pragma once

#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "kernel/ranking.hpp"
#include "store/decisions.hpp"
#include "store/model/requirement.hpp"
#include "support/json.hpp"

namespace parimonde::command {

struct SetCardKeys {
  static constexpr std::string_view kOp = "set_card_keys";
  std::vector<std::string> keys;  // empty: cards show every fact

  template <class Self, class Visit>
  static void fields(Self& s, Visit& v) {
    v.req("keys", s.keys);
  }
  friend bool operator==(const SetCardKeys&, const SetCardKeys&) = default;
};

struct SetDimensions {
  static constexpr std::string_view kOp = "set_dimensions";
  std::vector<std::string> names;

  template <class Self, class Visit>
  static void fields(Self& s, Visit& v) {
    v.req("names", s.names);
  }
  friend bool operator==(const SetDimensions&, const SetDimensions&) = default;
};

struct SetGoal {
  static constexpr std::string_view kOp = "set_goal";
  kernel::RankingGoal goal;

  template <class Self, class Visit>
  static void fields(Self& s, Visit& v) {
    v.req("goal", s.goal);
  }
  friend bool operator==(const SetGoal&, const SetGoal&) = default;
};

struct SetRequirements {
  static constexpr std::string_view kOp = "set_requirements";
  store::model::Requirements requirements;

  template <class Self, class Visit>
  static void fields(Self& s, Visit& v) {
    v.req("requirements", s.requirements);
  }
  friend bool operator==(const SetRequirements&, const SetRequirements&) = default;
};

struct SetPairing {
  static constexpr std::string_view kOp = "set_pairing";
  std::vector<store::Pairing> pairing;  // tried in order

  template <class Self, class Visit>
  static void fields(Self& s, Visit& v) {
    v.req("pairing", s.pairing);
  }
  friend bool operator==(const SetPairing&, const SetPairing&) = default;
};

// The composition rule as an uninterpreted JSON value (null: no rule). Its objects are
// kept and written with their members in ascending byte order of key.
struct SetComposition {
  static constexpr std::string_view kOp = "set_composition";
  support::json::Value composition;

  template <class Self, class Visit>
  static void fields(Self& s, Visit& v) {
    v.opt("composition", s.composition);
  }
  friend bool operator==(const SetComposition&, const SetComposition&) = default;
};

struct ArchiveDecision {
  static constexpr std::string_view kOp = "archive_decision";
  bool archived = false;

  template <class Self, class Visit>
  static void fields(Self& s, Visit& v) {
    v.req("archived", s.archived);
  }
  friend bool operator==(const ArchiveDecision&, const ArchiveDecision&) = default;
};

struct RenameDecision {
  static constexpr std::string_view kOp = "rename_decision";
  std::string name;  // stored unchanged, white space around it included

  template <class Self, class Visit>
  static void fields(Self& s, Visit& v) {
    v.req("name", s.name);
  }
  friend bool operator==(const RenameDecision&, const RenameDecision&) = default;
};

struct SetCriterion {
  static constexpr std::string_view kOp = "set_criterion";
  std::optional<std::string> criterion;  // none clears it

  template <class Self, class Visit>
  static void fields(Self& s, Visit& v) {
    v.opt("criterion", s.criterion);
  }
  friend bool operator==(const SetCriterion&, const SetCriterion&) = default;
};

}  // namespace parimonde::command
