// One recorded pairwise judgement and its parts, with the JSON forms the store and the
// stored commands keep.
//
// Readers follow one rule set: keys in any order (a tag anywhere among them), unknown
// keys ignored, the first missing required key named, tokens matched byte for byte,
// integers only within their range. A reader returns the whole record or one refusal
// worded by support/json; never part of a record. Writers are compact, keys in
// declaration order, the tag first.
#pragma once

#include <array>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "kernel/ids.hpp"
#include "support/json.hpp"
#include "support/json_write.hpp"

namespace parimonde::kernel {

// How a judgement came to be recorded. INFERRED is a legal token, but a recorded event
// carrying it is refused by the graph build.
enum class Source : std::uint8_t {
  USER,
  JUDGED_IN_PLACE,
  AI_SUGGESTED,
  AI_ACCEPTED,
  IMPORTED,
  INFERRED,
};

inline constexpr std::array<std::string_view, 6> kSourceTokens = {
    "USER", "JUDGED_IN_PLACE", "AI_SUGGESTED", "AI_ACCEPTED", "IMPORTED", "INFERRED"};

std::string_view token(Source s);
// From a JSON string; any other text is an unknown variant listing the six tokens.
support::json::Result<Source> read_source(const support::json::Value& v);
// From the store's text column, same rule.
support::json::Result<Source> parse_source(std::string_view token);
inline void write_source(support::json::Writer& w, Source s) { w.string(token(s)); }

class BorrowedOutcome;

// What was decided about a pair: {"kind":"preferred","candidate":id}, {"kind":"tie"} or
// {"kind":"skip"}.
class Outcome {
 public:
  enum class Kind : std::uint8_t { Preferred, Tie, Skip };

  static Outcome preferred(CandidateId candidate) {
    return Outcome(Kind::Preferred, std::move(candidate));
  }
  static Outcome tie() { return Outcome(Kind::Tie, {}); }
  static Outcome skip() { return Outcome(Kind::Skip, {}); }

  Kind kind() const { return kind_; }
  bool is_preferred() const { return kind_ == Kind::Preferred; }
  bool is_tie() const { return kind_ == Kind::Tie; }
  bool is_skip() const { return kind_ == Kind::Skip; }
  // The preferred candidate; empty text unless the kind is Preferred.
  const CandidateId& candidate() const { return candidate_; }

  friend bool operator==(const Outcome&, const Outcome&) = default;

  void write(support::json::Writer& w) const;
  std::string to_json() const;
  // From a value nested in a larger document.
  static support::json::Result<Outcome> read(const support::json::Value& v);
  // From a whole text: only white space may follow the value.
  static support::json::Result<Outcome> parse(std::string_view text);
  // As `parse`, without a copy of the candidate: it is a view into `text` when the text is
  // in the written form, else into `decoded`, which then holds the outcome read.
  static support::json::Result<BorrowedOutcome> parse_borrowed(std::string_view text,
                                                               std::optional<Outcome>& decoded);
  // A view of this outcome; lasts as long as it does.
  BorrowedOutcome borrowed() const;

 private:
  Outcome(Kind kind, CandidateId candidate) : kind_(kind), candidate_(std::move(candidate)) {}
  Kind kind_ = Kind::Skip;
  CandidateId candidate_;
};

std::string_view token(Outcome::Kind k);  // "preferred", "tie", "skip"

// An outcome whose candidate is a view of text kept elsewhere.
class BorrowedOutcome {
 public:
  BorrowedOutcome() = default;
  BorrowedOutcome(Outcome::Kind kind, std::string_view candidate)
      : kind_(kind),
        candidate_(kind == Outcome::Kind::Preferred ? candidate : std::string_view()) {}

  Outcome::Kind kind() const { return kind_; }
  bool is_preferred() const { return kind_ == Outcome::Kind::Preferred; }
  bool is_tie() const { return kind_ == Outcome::Kind::Tie; }
  bool is_skip() const { return kind_ == Outcome::Kind::Skip; }
  std::string_view candidate() const { return candidate_; }  // empty unless Preferred

  Outcome owned() const;

 private:
  Outcome::Kind kind_ = Outcome::Kind::Skip;
  std::string_view candidate_;
};

// Who judged, when not the decision's owner. Written {"judge","criterion_version",
// "slice"}; a missing "slice" reads as an empty list.
struct Attribution {
  std::string judge;
  std::uint32_t criterion_version = 0;
  std::vector<std::string> slice;

  friend bool operator==(const Attribution&, const Attribution&) = default;

  void write(support::json::Writer& w) const;
  std::string to_json() const;
  static support::json::Result<Attribution> read(const support::json::Value& v);
  static support::json::Result<Attribution> parse(std::string_view text);
};

// The optional attribution under its stored name "judged_by": null (or a missing member,
// passed as nullptr) is the owner.
support::json::Result<std::optional<Attribution>> read_judged_by(const support::json::Value* v);
void write_judged_by(support::json::Writer& w, const std::optional<Attribution>& a);

// One recorded judgement; never edited, only retired elsewhere.
struct PreferenceEvent {
  EventId id;
  CandidateId left;
  CandidateId right;
  Outcome outcome = Outcome::skip();
  Source source = Source::USER;
  std::optional<ContextId> context;
  bool blind = false;
  std::optional<Attribution> attribution;  // stored as "judged_by"; absent for the owner

  friend bool operator==(const PreferenceEvent&, const PreferenceEvent&) = default;
};

// A recorded judgement whose texts and attribution are borrowed: a reader of many events
// keeps their texts in storage of its own, which must outlive every use of the event.
struct BorrowedEvent {
  std::string_view id;
  std::string_view left;
  std::string_view right;
  BorrowedOutcome outcome;
  Source source = Source::USER;
  std::optional<std::string_view> context;
  bool blind = false;
  const Attribution* attribution = nullptr;  // null for the owner

  PreferenceEvent owned() const;
};

// A view of `event`; lasts as long as it does.
BorrowedEvent borrowed(const PreferenceEvent& event);

}  // namespace parimonde::kernel
