// Provenance: how a judgement was made, written once beside its event, and the pending
// opens it is made from: files handed to their own applications, held until the next
// answer or skip about their candidate.
#pragma once

#include <cstdint>
#include <functional>
#include <optional>
#include <string>
#include <string_view>
#include <unordered_map>
#include <vector>

#include "store/concern.hpp"
#include "store/error.hpp"
#include "store/model/judgement_provenance.hpp"
#include "support/text_hash.hpp"

namespace parimonde::store {

// Provenance payloads as stored, by event id.
using ProvenancePayloads =
    std::unordered_map<std::string, std::string, support::TextHash, std::equal_to<>>;

// A stored payload read as `judgement_provenance` reads it: none for no payload, Corrupt for
// one that does not read. Needs no store, so a reader of many may parse after the lock.
Result<std::optional<model::JudgementProvenance>> provenance_of(
    std::optional<std::string_view> payload);
// The same for `event`'s payload among `payloads`.
Result<std::optional<model::JudgementProvenance>> provenance_of(const ProvenancePayloads& payloads,
                                                                std::string_view event);

class Provenance : public Concern {
 public:
  using Concern::Concern;

  // Records that the candidate's media file was handed to its application now ("open-"
  // id). Not checked against the decision; an unknown decision fails on its reference.
  Result<void> record_open(std::string_view decision, std::string_view candidate,
                           std::string_view media);
  // The pair's opens (either candidate, either order) at most five minutes old at
  // `answered_at`, oldest first (ties by id), each with duration_ms = answered_at -
  // opened_at, 0 for one stamped later. Every open of the two candidates in the decision
  // is deleted, the older ones unrecorded. Meant for the answer's transaction.
  Result<std::vector<model::OpenedInPlace>> take_pending_opens(std::string_view decision,
                                                               std::string_view a,
                                                               std::string_view b,
                                                               std::int64_t answered_at);
  // Deletes every open of the two candidates in the decision (a skipped pair).
  Result<void> clear_pending_opens(std::string_view decision, std::string_view a,
                                   std::string_view b);
  // Stores the event's provenance once (recorded_at now); a second record for the same
  // event is ignored and succeeds. An event with no row fails on its reference.
  Result<void> record_judgement_provenance(std::string_view event,
                                           const model::JudgementProvenance& provenance);
  // None when the event has no provenance; Corrupt for a payload that does not read.
  Result<std::optional<model::JudgementProvenance>> judgement_provenance(std::string_view event);
  // The payloads of every event of the decision that has one (retired events included), in
  // one walk.
  Result<ProvenancePayloads> decision_payloads(std::string_view decision);
};

}  // namespace parimonde::store
