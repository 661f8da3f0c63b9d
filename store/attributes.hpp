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

namespace parimonde::store {

class Attributes : public Concern {
 public:
  using Concern::Concern;

  // The candidate's attributes ascending by key (byte order); Corrupt, nothing partial,
  // when any row does not read.
  Result<model::AttributeList> attributes_of(std::string_view candidate);
  // attributes_of of every candidate of the decision that has any, by candidate id, read
  // in one statement.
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
