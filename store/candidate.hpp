// Candidate: one candidate of a decision read whole, with its tags, attribute values,
// media items and the document blocks it holds.
//
// The store assembles it (Store::get_candidate, Store::list_candidates in
// store/whole_candidates.cpp) and fails the whole read when any part does not read. It has
// no JSON form of its own: each reader writes the parts it shows.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include "kernel/ids.hpp"
#include "store/candidates.hpp"
#include "store/media.hpp"
#include "store/model/attribute_value.hpp"
#include "store/model/provenance.hpp"

namespace parimonde::store {

struct Candidate {
  kernel::CandidateId id;
  std::string title;
  std::optional<std::string> subtitle;
  std::string notes;
  std::optional<std::string> content;
  bool archived = false;
  Status status = Status::Inbox;
  Eligibility eligibility = Eligibility::Unknown;
  std::optional<std::string> variant_group;
  std::vector<std::string> tags;         // ascending
  model::AttributeList attributes;       // ascending by key
  std::vector<MediaItem> media;          // by position
  std::vector<model::HeldBlock> blocks;  // by document, then position
  std::int64_t created_at = 0;
  std::int64_t updated_at = 0;
  friend bool operator==(const Candidate&, const Candidate&) = default;
};

}  // namespace parimonde::store
