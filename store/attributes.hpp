// Attributes: a candidate's typed attribute values, one row per key, each kept whole with
// its source, provenance, confidence, review state and override.
#pragma once

#include <map>
#include <optional>
#include <string>
#include <string_view>

#include "store/concern.hpp"
#include "store/error.hpp"
#include "store/model/attribute_value.hpp"
#include "store/sqlite.hpp"

namespace parimonde::store {

// An attribute_values row's texts as stepped over, not yet read: views into the current
// row, or into wherever a listing of many candidates kept its bytes to read them later on
// other threads.
struct StoredAttribute {
  std::string_view key;
  std::string_view value;
  std::string_view source;
  std::optional<std::string_view> source_ref;
  std::optional<std::string_view> provenance;
  std::optional<double> confidence;
  std::string_view review_state;
  std::optional<std::string_view> user_override;
};

// The columns a StoredAttribute is read from, in their order.
inline constexpr std::string_view kStoredAttributeColumns =
    "key, value_json, source, source_ref, provenance_json, confidence, review_state, "
    "override_json";
// The current row's kStoredAttributeColumns from column `first` on, until the next step.
sqlite::Result<StoredAttribute> read_stored_attribute(const sqlite::Statement& s, int first = 0);
// Its key and value, or Corrupt when a text does not read: the value first, then the
// source, provenance, review state and override.
Result<std::pair<std::string, model::AttributeValue>> attribute_of(const StoredAttribute& stored);

class Attributes : public Concern {
 public:
  using Concern::Concern;

  // The candidate's attributes ascending by key (byte order); Corrupt, nothing partial,
  // when any row does not read.
  Result<model::AttributeList> attributes_of(std::string_view candidate);
  // attributes_of of every candidate of the decision that has any, by candidate id, read
  // in one statement; fails as the first row that does not read by candidate and key.
  Result<std::map<std::string, model::AttributeList, std::less<>>> attributes_by_candidate(
      std::string_view decision);
  // The value under exactly `key`, or none; fails whenever attributes_of does.
  Result<std::optional<model::AttributeValue>> attribute(std::string_view candidate,
                                                         std::string_view key);
  // Inserts or wholly replaces the row: nothing of an earlier record survives.
  Result<void> set_attribute(std::string_view candidate, std::string_view key,
                             const model::AttributeValue& value);
  // Sets the review state and updated_at only; no such row is success.
  Result<void> set_review_state(std::string_view candidate, std::string_view key,
                                model::ReviewState state);
  // Puts a person's value over the row's own, which stays with its source, reference,
  // provenance and confidence; the state becomes CORRECTED and updated_at now. NotFound
  // "attribute {key} on {candidate}" when there is no such row.
  Result<void> override_attribute(std::string_view candidate, std::string_view key,
                                  const model::AttrValue& value);
  // Deletes the row; no such row is success.
  Result<void> remove_attribute(std::string_view candidate, std::string_view key);
};

}  // namespace parimonde::store
