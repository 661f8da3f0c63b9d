// The four kinds that record, retire and reinstate judgements, and note blind mode.
//
// Each kind lists its fields once, in stored order, through `fields` (see command.hpp); a
// field passed to `opt` may be absent from a stored text (an optional reads as none).
#pragma once

#include <optional>
#include <string_view>

#include "kernel/event.hpp"
#include "kernel/ids.hpp"
#include "store/history.hpp"

namespace parimonde::command {

// One new judgement of a pair. The event id is minted by the issuer, so a redo brings back
// the same event.
struct RecordPreference {
  static constexpr std::string_view kOp = "record_preference";
  kernel::EventId event;
  kernel::CandidateId left;
  kernel::CandidateId right;
  kernel::Outcome outcome = kernel::Outcome::skip();
  kernel::Source source = kernel::Source::USER;
  bool blind = false;
  std::optional<kernel::Attribution> judged_by;  // none: the owner's own judgement

  template <class Self, class Visit>
  static void fields(Self& s, Visit& v) {
    v.req("event", s.event);
    v.req("left", s.left);
    v.req("right", s.right);
    v.req("outcome", s.outcome);
    v.req("source", s.source);
    v.req("blind", s.blind);
    v.opt("judged_by", s.judged_by);
  }
  friend bool operator==(const RecordPreference&, const RecordPreference&) = default;
};

// Takes an event out of the current graph; a second retirement replaces the first.
struct RetireEvent {
  static constexpr std::string_view kOp = "retire_event";
  kernel::EventId event;
  store::RetirementReason reason = store::RetirementReason::UserWithdrawn;

  template <class Self, class Visit>
  static void fields(Self& s, Visit& v) {
    v.req("event", s.event);
    v.req("reason", s.reason);
  }
  friend bool operator==(const RetireEvent&, const RetireEvent&) = default;
};

// Removes an event's retirement, whatever its reason.
struct ReinstateEvent {
  static constexpr std::string_view kOp = "reinstate_event";
  kernel::EventId event;

  template <class Self, class Visit>
  static void fields(Self& s, Visit& v) {
    v.req("event", s.event);
  }
  friend bool operator==(const ReinstateEvent&, const ReinstateEvent&) = default;
};

// A dated history entry: blind mode was switched on or off. Changes nothing else.
struct NoteBlind {
  static constexpr std::string_view kOp = "note_blind";
  bool on = false;

  template <class Self, class Visit>
  static void fields(Self& s, Visit& v) {
    v.req("on", s.on);
  }
  friend bool operator==(const NoteBlind&, const NoteBlind&) = default;
};

}  // namespace parimonde::command
