// The kinds that add, edit, re-status, archive and remove candidates.
#pragma once

#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "kernel/ids.hpp"
#include "store/candidates.hpp"

namespace parimonde::command {

struct AddCandidate {
  static constexpr std::string_view kOp = "add_candidate";
  kernel::CandidateId candidate;
  std::string title;  // stored untrimmed

  template <class Self, class Visit>
  static void fields(Self& s, Visit& v) {
    v.req("candidate", s.candidate);
    v.req("title", s.title);
  }
  friend bool operator==(const AddCandidate&, const AddCandidate&) = default;
};

// Cannot be undone: its candidate is removed for good.
struct RemoveCandidate {
  static constexpr std::string_view kOp = "remove_candidate";
  kernel::CandidateId candidate;

  template <class Self, class Visit>
  static void fields(Self& s, Visit& v) {
    v.req("candidate", s.candidate);
  }
  friend bool operator==(const RemoveCandidate&, const RemoveCandidate&) = default;
};

// Replaces all four texts at once; none clears the subtitle or the content.
struct UpdateCandidate {
  static constexpr std::string_view kOp = "update_candidate";
  kernel::CandidateId candidate;
  std::string title;
  std::optional<std::string> subtitle;
  std::string notes;
  std::optional<std::string> content;

  template <class Self, class Visit>
  static void fields(Self& s, Visit& v) {
    v.req("candidate", s.candidate);
    v.req("title", s.title);
    v.opt("subtitle", s.subtitle);
    v.req("notes", s.notes);
    v.opt("content", s.content);
  }
  friend bool operator==(const UpdateCandidate&, const UpdateCandidate&) = default;
};

struct SetStatus {
  static constexpr std::string_view kOp = "set_status";
  kernel::CandidateId candidate;
  store::Status status = store::Status::Inbox;

  template <class Self, class Visit>
  static void fields(Self& s, Visit& v) {
    v.req("candidate", s.candidate);
    v.req("status", s.status);
  }
  friend bool operator==(const SetStatus&, const SetStatus&) = default;
};

// Cannot be undone: every listed candidate is removed for good.
struct RemoveCandidates {
  static constexpr std::string_view kOp = "remove_candidates";
  std::vector<kernel::CandidateId> candidates;

  template <class Self, class Visit>
  static void fields(Self& s, Visit& v) {
    v.req("candidates", s.candidates);
  }
  friend bool operator==(const RemoveCandidates&, const RemoveCandidates&) = default;
};

// [candidate, archived] entries applied in order, so the last entry for a candidate wins.
struct SetArchivedEach {
  static constexpr std::string_view kOp = "set_archived_each";
  std::vector<std::pair<kernel::CandidateId, bool>> states;

  template <class Self, class Visit>
  static void fields(Self& s, Visit& v) {
    v.req("states", s.states);
  }
  friend bool operator==(const SetArchivedEach&, const SetArchivedEach&) = default;
};

struct SetArchived {
  static constexpr std::string_view kOp = "set_archived";
  kernel::CandidateId candidate;
  bool archived = false;

  template <class Self, class Visit>
  static void fields(Self& s, Visit& v) {
    v.req("candidate", s.candidate);
    v.req("archived", s.archived);
  }
  friend bool operator==(const SetArchived&, const SetArchived&) = default;
};

}  // namespace parimonde::command
