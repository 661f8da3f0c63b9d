// The records that answer how two candidates stand and where each candidate stands:
// witness chains of recorded judgements and per-candidate standings, with their JSON
// forms. `PreferenceGraph::relation`, `explain` and `standings` (graph.hpp) produce them.
//
// A witness chain is a list of steps in which the first starts at the chain's first
// candidate, each starts where the previous one ended and the last ends at the second
// candidate. A preference step runs from the preferred candidate to the other; a tie step
// may run either way.
#pragma once

#include <cstdint>
#include <optional>
#include <span>
#include <string>
#include <vector>

#include "kernel/ids.hpp"
#include "support/json_write.hpp"

namespace parimonde::kernel {

struct Relation;  // graph.hpp

// One recorded relation on a witness chain.
struct WitnessStep {
  CandidateId from;
  CandidateId to;
  EventId event;
  std::optional<ContextId> context;
  bool equivalent = false;  // a tie; otherwise `from` was preferred over `to`

  friend bool operator==(const WitnessStep&, const WitnessStep&) = default;
};

using WitnessChain = std::vector<WitnessStep>;

// One candidate's standing in a graph.
struct Standing {
  CandidateId candidate;
  std::uint64_t direct_comparisons = 0;  // its standing relations, every party's counted
  std::uint64_t unresolved = 0;          // other candidates whose relation to it is UNKNOWN
  bool in_conflict = false;              // a member of at least one conflict

  friend bool operator==(const Standing&, const Standing&) = default;
};

// {"from","to","event","context","equivalent"}, "context" null when absent.
void write(support::json::Writer& w, const WitnessStep& step);
// The chain as an array of steps, or null when there is none.
void write_witness(support::json::Writer& w, const std::optional<WitnessChain>& chain);
// {"candidate","direct_comparisons","unresolved","in_conflict"}.
void write(support::json::Writer& w, const Standing& standing);
void write_standings(support::json::Writer& w, std::span<const Standing> standings);

// Writes the members "relation" (the value's name), then "kind" ("DIRECT" or "INFERRED",
// only for GREATER, LESS and EQUIVALENT), then "witness" into the object the caller has
// opened: the pair-standing answer.
void write_relation_members(support::json::Writer& w, const Relation& relation,
                            const std::optional<WitnessChain>& chain);

}  // namespace parimonde::kernel
