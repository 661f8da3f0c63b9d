// Candidates: adding, listing, editing, archiving and removing the candidates of a
// decision, and reading one whole (store/candidate.hpp holds the records).
#pragma once

#include <cstdint>
#include <memory>
#include <optional>
#include <string_view>
#include <vector>

#include "kernel/ids.hpp"
#include "store/candidate.hpp"
#include "store/concern.hpp"
#include "store/error.hpp"

namespace parimonde::store {

class Candidates : public Concern {
 public:
  using Concern::Concern;

  // Inserts the candidate (INBOX, UNKNOWN, not archived, created = updated = now), its
  // tags and its first status row; gives `id` back. A used id or an unknown decision fails.
  Result<kernel::CandidateId> add_candidate(std::string_view decision, std::string_view id,
                                            const NewCandidate& candidate);
  // The decision's candidate ids in byte order, archived ones included / left out.
  Result<std::vector<kernel::CandidateId>> candidate_ids(std::string_view decision);
  Result<std::vector<kernel::CandidateId>> active_candidate_ids(std::string_view decision);
  // The same lists without a copy. The connection keeps them until its next write to a
  // candidate, and hands out the same object until then.
  using SharedIds = std::shared_ptr<const std::vector<kernel::CandidateId>>;
  Result<SharedIds> shared_candidate_ids(std::string_view decision);
  Result<SharedIds> shared_active_candidate_ids(std::string_view decision);
  // Sets the flag and updated_at; an unknown id changes nothing and succeeds.
  Result<void> set_archived(std::string_view candidate, bool archived);
  // Sets the status and updated_at and records the change in the status history, where a
  // second change within the same millisecond replaces the first; NotFound "candidate {id}",
  // writing nothing, when there is no such candidate.
  Result<void> set_status(std::string_view candidate, Status status);
  // The content alone (none when it has none); NotFound "candidate {id}".
  Result<std::optional<std::string>> content_of(std::string_view candidate);
  // Sets the content alone, and updated_at; an unknown id changes nothing and succeeds.
  Result<void> set_content(std::string_view candidate, std::string_view content);
  // Replaces the four texts (none clears) and updated_at; NotFound "candidate {id}".
  Result<void> update_candidate(std::string_view candidate, std::string_view title,
                                std::optional<std::string_view> subtitle, std::string_view notes,
                                std::optional<std::string_view> content);
  // Deletes a never-compared candidate with its notes, pending opens and (by cascade)
  // everything it owns; Refused, deleting nothing, while any event names it.
  Result<void> remove_candidate(std::string_view candidate);
  // The refusal remove_candidate would give, or success; reads only.
  Result<void> removable(std::string_view candidate);
  // Events of any decision naming the candidate on either side, retired ones included.
  Result<std::int64_t> comparisons_naming(std::string_view candidate);

  // Whole candidates (store/whole_candidates.cpp).
  // The candidate with its tags, attributes, media and held blocks; NotFound
  // "candidate {id}"; any part that does not read fails the whole read. The connection
  // remembers what it read, as it does a listing; read_candidate reads it from the file.
  Result<Candidate> get_candidate(std::string_view candidate);
  Result<Candidate> read_candidate(std::string_view candidate);
  // Every candidate of the decision, archived ones included, ascending by id. The
  // connection remembers what it listed and reads again only the candidates its own
  // writes touched since; read_candidates reads them all from the file.
  Result<std::vector<Candidate>> list_candidates(std::string_view decision);
  Result<std::vector<Candidate>> read_candidates(std::string_view decision);
  // The same listing without a copy, for a caller that copies it after the store's lock is
  // released: it stays as it was while held (a later write changes a copy).
  using SharedListing = std::shared_ptr<const std::vector<Candidate>>;
  Result<SharedListing> shared_candidates(std::string_view decision);
  // The listing the connection keeps, brought up to date, or null when it keeps none; reads
  // the file only for what its own writes changed.
  Result<SharedListing> kept_candidates(std::string_view decision);
};

}  // namespace parimonde::store
