// decision_record: the account of how a decision was reached, read from the store for an
// export. Who judged the direct relations, what each model judge pulled before answering,
// how the sides were balanced, which relations rest on inference alone, which answers came
// after limited viewing or after a file was opened in its own application, and the notes
// left on compared pairs.
//
// Nothing is written. The store is read under the caller's lock, by `read_record` or by the
// form that takes the store; the record is worked out from that reading, which needs no lock.
// The graph is the decision's current one, so retired judgements and archived candidates
// take no part in the counts and gaps; the notes are read for every pair ever compared,
// retired events and archived candidates included. Candidates are shown by the title of the
// first one in `candidates` with their id, an unknown id by the id itself. The owner is left
// empty for the caller to fill in.
#pragma once

#include <cstdint>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "export/input.hpp"
#include "kernel/graph.hpp"
#include "kernel/ranking.hpp"
#include "store/annotations.hpp"
#include "store/candidate.hpp"
#include "store/error.hpp"
#include "store/event_rows.hpp"
#include "store/model/annotation.hpp"
#include "store/provenance.hpp"
#include "store/store.hpp"
#include "store/summaries.hpp"

namespace parimonde::desktop::exporting {

// What a decision's record is worked out from, all read at one state of the store.
struct RecordReading {
  // Every event, retired ones included, as stored: made into events after the lock, where
  // one that does not read is the record's failure.
  store::event_rows::StoredRows events;
  // The events' judgement provenance as stored, read only for the events that stand in the
  // graph, after the lock: a payload that does not read is the record's failure.
  store::ProvenancePayloads provenance;
  store::Counterbalancing counterbalancing;
  // The current notes of every pair of the decision, by its ordered ids, each list or its
  // failure: the pairs ever compared are picked out of them after the lock, where the first
  // such pair whose notes do not read is the record's failure.
  store::PairNotes notes;
};

// Fails only as a store read fails, with an event that does not read before it, as when the
// events are made first; what does not read is otherwise the record's failure. A few walks of
// the decision's rows, whatever its size: nothing is asked an event or a pair.
// `counterbalancing`, when given, is the decision's as the caller read it at this state
// (store::Answers::read gives it), and is not read again.
store::Result<RecordReading> read_record(
    store::Store& store, std::string_view decision,
    std::optional<store::Counterbalancing> counterbalancing = std::nullopt);

// Fails with the first event that does not read, then with the notes of the first compared
// pair that do not read, then with the first standing event's provenance that does not read.
// `graph` is the decision's at the reading's state; `status` and `inferred` are those of the
// ranking built from it.
store::Result<parimonde::exporting::DecisionRecord> decision_record(
    const RecordReading& reading, const kernel::PreferenceGraph& graph,
    const kernel::RankingStatus& status, std::uint64_t inferred,
    std::span<const store::Candidate> candidates);

// Both under the caller's lock: fails with the first store read that fails (events,
// provenance, counterbalancing, notes).
store::Result<parimonde::exporting::DecisionRecord> decision_record(
    store::Store& store, std::string_view decision, const kernel::PreferenceGraph& graph,
    const kernel::RankingStatus& status, std::uint64_t inferred,
    std::span<const store::Candidate> candidates);

}  // namespace parimonde::desktop::exporting
