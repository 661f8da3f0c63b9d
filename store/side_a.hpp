// The candidate that a stored judgement provenance text names on side A, for the tallies
// that read it on every decision view.
//
// `SideAReader::side_a_of(payload)` answers exactly what parse_judgement_provenance(
// payload)'s position_a is: null when the text does not read or names none. Stored
// provenance is append-only and read again on every view, so answers are remembered by the
// whole text (a pure function of it, never stale) in a memo shared by every store of the
// process and bounded in size (past the bound it starts afresh). A text already met is
// neither copied nor parsed again; and since a walk over a decision's texts usually meets
// them in the order the last one did, the reader first compares the text with the one that
// followed its last answer, and hashes only when that is not it.
//
// A reader holds the memo for as long as it lives, so it serves one tally's walk and is
// then dropped; a thread holds at most one at a time. Not copyable.
#pragma once

#include <cstddef>
#include <mutex>
#include <string_view>

#include "kernel/ids.hpp"

namespace parimonde::store {

class SideAReader {
 public:
  SideAReader();
  SideAReader(const SideAReader&) = delete;
  SideAReader& operator=(const SideAReader&) = delete;

  // The side-A candidate, or null; the pointer lasts until the reader's next call or end.
  const kernel::CandidateId* side_a_of(std::string_view payload);

 private:
  std::unique_lock<std::mutex> lock_;
  std::size_t next_ = 0;  // the entry after the last one answered
};

}  // namespace parimonde::store
