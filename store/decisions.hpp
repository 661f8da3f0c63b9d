// What the store reads of a decision: its row in the decision list, its pairing rules,
// its names and its criterion; and the writes of its settings, each a whole new value.
//
// JSON settings are read strictly where a wrong value would mislead (the goal, the
// requirements: Corrupt) and leniently where an empty list is a safe reading (pairing
// rules, card keys, dimensions: an unreadable text reads as no entries). Decisions reads
// them and permanently deletes an archived decision.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "kernel/ranking.hpp"
#include "store/concern.hpp"
#include "store/error.hpp"
#include "store/model/requirement.hpp"
#include "store/model/verdicts.hpp"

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
using model::Pairing;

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

class Decisions : public Concern {
 public:
  using Concern::Concern;

  // Every decision of every workspace: unarchived first, newest first, then by id.
  Result<std::vector<DecisionSummary>> list_decisions();
  // The decisions with a text (name, criterion, a candidate's texts, a current note, a
  // document block) that holds `folded`, each text folded as the query was, in
  // list_decisions' order.
  Result<std::vector<DecisionSummary>> search_decisions(std::string_view folded);
  // Inserts a decision named `name` into `workspace` with `goal`, created now.
  Result<void> create_decision(std::string_view id, std::string_view workspace,
                               std::string_view name, const kernel::RankingGoal& goal);
  // The single-decision reads below fail with NotFound "decision {id}" for an unknown id,
  // except decision_archived, which reads it as not archived.
  Result<DecisionMeta> decision_meta(std::string_view decision);
  // Corrupt when the stored goal does not read.
  Result<kernel::RankingGoal> decision_goal(std::string_view decision);
  // An unreadable list reads as empty, never in part.
  Result<std::vector<Pairing>> decision_pairing(std::string_view decision);
  Result<bool> decision_archived(std::string_view decision);
  Result<std::vector<std::string>> decision_card_keys(std::string_view decision);
  Result<std::vector<std::string>> decision_dimensions(std::string_view decision);
  Result<Criterion> decision_criterion(std::string_view decision);
  // The composition policy's text as stored, not read here.
  Result<std::optional<std::string>> decision_composition(std::string_view decision);
  // Empty without a requirements row; Corrupt when the stored list does not read.
  Result<model::Requirements> decision_requirements(std::string_view decision);

  // The settings' writes, each one statement on the decision's row, stored as the reads
  // above read them. NotFound "decision {id}" when there is no such row; writing the value
  // already stored still counts as a write.
  Result<void> set_card_keys(std::string_view decision, const std::vector<std::string>& keys);
  Result<void> set_dimensions(std::string_view decision, const std::vector<std::string>& names);
  Result<void> set_goal(std::string_view decision, const kernel::RankingGoal& goal);
  Result<void> set_pairing(std::string_view decision, const model::PairingList& rules);
  // `policy` is stored as the text given; none stores NULL.
  Result<void> set_composition(std::string_view decision, std::optional<std::string_view> policy);
  Result<void> set_archived(std::string_view decision, bool archived);
  // The name is stored unchanged, white space around it included.
  Result<void> rename_decision(std::string_view decision, std::string_view name);
  // Stores `text` (none: NULL) and raises the version by one exactly when the stored text
  // changes (two NULLs are equal; texts compare byte for byte). Gives the criterion as
  // now stored.
  Result<Criterion> set_criterion(std::string_view decision, std::optional<std::string_view> text);
  // Creates or replaces the decision's one requirements row; NotFound, writing nothing,
  // for an unknown decision.
  Result<void> set_requirements(std::string_view decision, const model::Requirements& list);
  // Deletes an archived decision and, by the schema's cascades, everything of it, its
  // history included, in one statement. Refused (kOnlyArchivedDeletable) for an unknown
  // or unarchived decision. Not a command: it cannot be undone.
  Result<void> delete_archived_decision(std::string_view decision);
};

}  // namespace parimonde::store
