// What the store reads of a decision: its row in the decision list, its pairing rules,
// its names and its criterion.
//
// JSON settings are read strictly where a wrong value would mislead (the goal, the
// requirements: Corrupt) and leniently where an empty list is a safe reading (pairing
// rules, card keys, dimensions: an unreadable text reads as no entries). The operations
// are members of Store (store/decisions.cpp).
#pragma once

#include <array>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "store/model/codec.hpp"

namespace parimonde::store {

// One row of the decision list. `candidates` counts archived candidates too.
struct DecisionSummary {
  std::string id;
  std::string name;
  std::int64_t candidates = 0;
  bool archived = false;
  friend bool operator==(const DecisionSummary&, const DecisionSummary&) = default;
};

// How the comparison screen matches one side's media items to the other's; a decision
// keeps an ordered list of them, tried first to last.
enum class Pairing { ByName, ByKind, ByIndex };

// The decision's name and the name of the workspace that holds it.
struct DecisionMeta {
  std::string name;
  std::string workspace_name;
  friend bool operator==(const DecisionMeta&, const DecisionMeta&) = default;
};

// What judges are asked to judge on, and the number of its current wording (from 1).
struct Criterion {
  std::optional<std::string> text;
  std::uint32_t version = 1;
  friend bool operator==(const Criterion&, const Criterion&) = default;
};

inline constexpr std::string_view kOnlyArchivedDeletable =
    "Only an archived comparison can be permanently deleted";

}  // namespace parimonde::store

template <>
struct parimonde::store::model::TokenNames<parimonde::store::Pairing> {
  static constexpr std::array<std::string_view, 3> names{"by_name", "by_kind", "by_index"};
};
