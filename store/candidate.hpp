// A candidate of a decision: the two enumerations kept in its columns, what a caller
// supplies to add one, and the candidate read whole, with its tags, attribute values,
// media items and the document blocks it holds.
//
// A candidate's id is the anchor of the whole history: preference events name it, so it
// never changes once written, while every other column may. Tokens follow the store's
// token rule ("INBOX", "CONSIDERING"; "ELIGIBLE", "INELIGIBLE", "UNKNOWN"); in JSON a
// Status is its token as a string. A whole Candidate has no JSON form of its own: each
// reader writes the parts it shows.
#pragma once

#include <array>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "kernel/ids.hpp"
#include "store/media.hpp"
#include "store/model/attribute_value.hpp"
#include "store/model/codec.hpp"
#include "store/model/provenance.hpp"

namespace parimonde::store {

// The candidate's stage in the user's work. Archiving is a flag of its own, not a status.
enum class Status { Inbox, Considering };
// Every new candidate is Unknown; nothing changes it afterwards.
enum class Eligibility { Eligible, Ineligible, Unknown };

// "Inbox" or "Considering": what the history and the reports print for a stage.
std::string_view display_name(Status status);

// The store sets status, eligibility, the archived flag and the times itself.
struct NewCandidate {
  std::string title;
  std::optional<std::string> subtitle;
  std::string notes;
  std::optional<std::string> content;
  std::vector<std::string> tags;  // caller's order; a repeated tag is stored once
  std::optional<std::string> variant_group;
  friend bool operator==(const NewCandidate&, const NewCandidate&) = default;
};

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

template <>
struct parimonde::store::model::TokenNames<parimonde::store::Status> {
  static constexpr std::array<std::string_view, 2> names{"INBOX", "CONSIDERING"};
};
template <>
struct parimonde::store::model::TokenNames<parimonde::store::Eligibility> {
  static constexpr std::array<std::string_view, 3> names{"ELIGIBLE", "INELIGIBLE", "UNKNOWN"};
};
