// AttributeValue: one typed attribute of a candidate with where it came from, where it was
// read, how sure its producer was, whether a person reviewed it and a person's correction;
// with the lists that carry attributes inside stored commands and answers.
//
// JSON form, compact, all seven keys every time in this order: "value" (AttrValue),
// "source" (token), "source_ref" (string|null), "provenance" (Provenance|null),
// "confidence" (number|null: the shortest decimal for 64 bits; a value that is not finite
// is written as null and so reads back as none), "review_state" (token),
// "user_override" (AttrValue|null).
//
// Reading (members.hpp): keys in any order, unknown keys skipped; "value", "source" and
// "review_state" required (checked in that order) and never null; the other four absent or
// null for none; "confidence" any JSON number. A correction never replaces the value it
// corrects: the value in force is `effective()`.
#pragma once

#include <array>
#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "store/model/attr_value.hpp"
#include "store/model/codec.hpp"
#include "store/model/provenance.hpp"

namespace parimonde::store::model {

// Where a value came from. Imported values (facts read from the candidate's own file, such
// as its size) are shown read-only.
enum class ValueSource { User, Extracted, AiInferred, Imported };

enum class ReviewState { Unreviewed, Confirmed, Corrected };

struct AttributeValue {
  AttrValue value;  // as read or entered
  ValueSource source = ValueSource::User;
  std::optional<std::string> source_ref;  // short citation shown beside the value
  std::optional<Provenance> provenance;
  std::optional<double> confidence;  // the producer's; no range is enforced
  ReviewState review_state = ReviewState::Unreviewed;
  std::optional<AttrValue> user_override;

  // The value in force: the correction when there is one, else the value.
  const AttrValue& effective() const { return user_override ? *user_override : value; }

  // Member by member; numbers as floating point (0 equals -0, NaN equals nothing), nothing
  // rounded first, so 0.91 and 0.92 differ.
  bool operator==(const AttributeValue&) const = default;
};

// A candidate's attributes: [[key, AttributeValue], …] in stored order.
using AttributeList = std::vector<std::pair<std::string, AttributeValue>>;
// Review states set in one command: [[key, token], …].
using ReviewStateList = std::vector<std::pair<std::string, ReviewState>>;
// The attribute changes of a refreshed candidate: [[key, AttributeValue|null], …]; a value
// sets (inserts or replaces) the attribute under the key, null deletes it. Order and
// repeated keys are kept as read.
using AttributeChanges = std::vector<std::pair<std::string, std::optional<AttributeValue>>>;

void write(json::Writer& w, const AttributeValue& a);
std::string json_text(const AttributeValue& a);
json::Result<AttributeValue> read_attribute_value(const json::Value& v);
// A whole text: only white space may follow the object.
json::Result<AttributeValue> parse_attribute_value(std::string_view text);

// Each list is an array of two-element arrays; an element of another type is the wrong
// type, one of fewer or more than two items has the wrong length.
void write(json::Writer& w, const AttributeList& list);
json::Result<AttributeList> read_attribute_list(const json::Value& v);
void write(json::Writer& w, const ReviewStateList& list);
json::Result<ReviewStateList> read_review_state_list(const json::Value& v);
void write(json::Writer& w, const AttributeChanges& changes);
json::Result<AttributeChanges> read_attribute_changes(const json::Value& v);

}  // namespace parimonde::store::model

template <>
struct parimonde::store::model::TokenNames<parimonde::store::model::ValueSource> {
  static constexpr std::array<std::string_view, 4> names{"USER", "EXTRACTED", "AI_INFERRED",
                                                         "IMPORTED"};
};
template <>
struct parimonde::store::model::TokenNames<parimonde::store::model::ReviewState> {
  static constexpr std::array<std::string_view, 3> names{"UNREVIEWED", "CONFIRMED", "CORRECTED"};
};
