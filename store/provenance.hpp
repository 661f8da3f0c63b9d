// Provenance: how a judgement was made, written once beside its event, and the pending
// opens it is made from: files handed to their own applications, held until the next
// answer or skip about their candidate.
#pragma once

#include <cstdint>
#include <optional>
#include <string_view>
#include <vector>

#include "store/concern.hpp"
#include "store/error.hpp"
#include "store/model/judgement_provenance.hpp"

namespace parimonde::store {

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
};

}  // namespace parimonde::store
