// A candidate's typed attribute values: reading them whole, one by key, and replacing,
// correcting or deleting one.
#include "store/attributes.hpp"

#include <fmt/format.h>

#include "store/query.hpp"
#include "store/tokens.hpp"
#include "support/utf8.hpp"

namespace parimonde::store {

// Reads eight consecutive columns by position, so every SELECT that feeds it must name them in the
// order of kStoredAttributeColumns: with `first` 0 the key is column 0 and the override column 7.
// The texts are not copied, so a caller that steps on must copy them first, as KeptAttribute does.
sqlite::Result<StoredAttribute> read_stored_attribute(const sqlite::Statement& s, int first) {
  return StoredAttribute{TRY(s.text_view(first)),
                         TRY(s.text_view(first + 1)),
                         TRY(s.text_view(first + 2)),
                         TRY(s.optional_text_view(first + 3)),
                         TRY(s.optional_text_view(first + 4)),
                         TRY(s.optional_real(first + 5)),
                         TRY(s.text_view(first + 6)),
                         TRY(s.optional_text_view(first + 7))};
}

// Turns the stored texts into typed values and stops at the first that does not read. An absent
// source_ref, provenance or override leaves its member unset and is not an error. The key and
// source_ref are copied out of the views, so the pair may outlive the row they came from.
Result<std::pair<std::string, model::AttributeValue>> attribute_of(const StoredAttribute& raw) {
  model::AttributeValue a;
  a.value = TRY(model::parse_attr_value(raw.value));
  a.source = TRY(from_token<model::ValueSource>(raw.source));
  if (raw.source_ref) a.source_ref = std::string(*raw.source_ref);
  if (raw.provenance) a.provenance = TRY(model::parse_provenance(*raw.provenance));
  a.confidence = raw.confidence;
  a.review_state = TRY(from_token<model::ReviewState>(raw.review_state));
  if (raw.user_override) a.user_override = TRY(model::parse_attr_value(*raw.user_override));
  return std::pair(std::string(raw.key), std::move(a));
}

namespace {

// A row's texts kept, read once every row has been stepped over.
class KeptAttribute {
 public:
  // Copies each view into a string of its own, because the views end with the statement's next
  // step.
  explicit KeptAttribute(const StoredAttribute& row)
      : key_(row.key),
        value_(row.value),
        source_(row.source),
        source_ref_(row.source_ref),
        provenance_(row.provenance),
        confidence_(row.confidence),
        review_state_(row.review_state),
        user_override_(row.user_override) {}

  // The views point into this object, so they hold only while it stays alive and in place: a short
  // string's bytes lie inside the object and would be left behind by a move.
  StoredAttribute stored() const {
    return {key_,        value_,      source_,       source_ref_,
            provenance_, confidence_, review_state_, user_override_};
  }

 private:
  std::string key_, value_, source_;
  std::optional<std::string> source_ref_, provenance_;
  std::optional<double> confidence_;
  std::string review_state_;
  std::optional<std::string> user_override_;
};

// Only column failures can arise here; a text that does not parse is found later, in convert. That
// split lets the rows be stepped over without parsing between them.
sqlite::Result<KeptAttribute> read_raw(sqlite::Statement& s) {
  return KeptAttribute(TRY(read_stored_attribute(s)));
}

// The views from stored() are used up within this call, while `kept` is still alive.
Result<std::pair<std::string, model::AttributeValue>> convert(const KeptAttribute& kept) {
  return attribute_of(kept.stored());
}

}  // namespace

Result<model::AttributeList> Attributes::attributes_of(std::string_view candidate) {
  // The column list comes from the shared constant, so the key lands in column 0, where read_raw
  // starts reading.
  auto stmt = TRY(query::bound(conn_,
                               fmt::format("SELECT {} FROM attribute_values WHERE "
                                           "candidate_id = ?1 ORDER BY key",
                                           kStoredAttributeColumns),
                               candidate));
  return query::converted(stmt, read_raw, convert);
}

Result<std::map<std::string, model::AttributeList, std::less<>>>
Attributes::attributes_by_candidate(std::string_view decision) {
  // The eight columns are written out with their table alias instead of taken from
  // kStoredAttributeColumns, so a change of that list or its order must be made here too.
  // candidate_id follows them as column 8. The join is there to pick the candidates of the
  // decision.
  auto stmt = TRY(query::bound(conn_,
                               "SELECT a.key, a.value_json, a.source, a.source_ref, "
                               "a.provenance_json, a.confidence, a.review_state, a.override_json, "
                               "a.candidate_id FROM attribute_values a JOIN candidates c ON "
                               "c.id = a.candidate_id WHERE c.decision_id = ?1 "
                               "ORDER BY a.candidate_id, a.key",
                               decision));
  using Raw = std::pair<std::string, KeptAttribute>;
  auto rows = TRY(query::converted(
      stmt,
      [](sqlite::Statement& s) -> sqlite::Result<Raw> {
        // The attribute takes columns 0 to 7 and the candidate id is read after it, from the same
        // row.
        KeptAttribute raw = TRY(read_raw(s));
        return Raw{TRY(s.text(8)), std::move(raw)};
      },
      [](Raw raw) -> Result<std::pair<std::string, std::pair<std::string, model::AttributeValue>>> {
        // Only the attribute needs parsing; the candidate id passes through as it was read.
        return std::pair(std::move(raw.first), TRY(convert(raw.second)));
      }));
  std::map<std::string, model::AttributeList, std::less<>> out;
  // Rows arrive by candidate and then key, so appending keeps each list ascending by key. A
  // candidate without attributes has no row and so gets no entry, not an empty list.
  for (auto& [candidate, attribute] : rows) out[candidate].push_back(std::move(attribute));
  return out;
}

Result<std::optional<model::AttributeValue>> Attributes::attribute(std::string_view candidate,
                                                                   std::string_view key) {
  // Reads the candidate's whole list and searches it, so a row under another key that does not
  // read fails this call too.
  auto all = TRY(attributes_of(candidate));
  for (auto& [k, value] : all)
    if (k == key) return std::optional<model::AttributeValue>(std::move(value));
  return std::optional<model::AttributeValue>();
}

Result<void> Attributes::set_attribute(std::string_view candidate, std::string_view key,
                                       const model::AttributeValue& value) {
  // Every text is made before the statement runs, so a source or review state without a token
  // fails with nothing written.
  const std::string value_json = model::json_text(value.value);
  const std::string source = TRY(as_token(value.source));
  std::optional<std::string> provenance;
  if (value.provenance) provenance = model::json_text(*value.provenance);
  const std::string review = TRY(as_token(value.review_state));
  // An unset optional is written as an absence, not skipped: if the row held confidence 0.8 and an
  // override and `value` has neither, both are gone afterwards.
  std::optional<std::string> correction;
  if (value.user_override) correction = model::json_text(*value.user_override);
  // The whole record is replaced: an earlier review state or override does not survive.
  TRY(conn_.execute(
      "INSERT INTO attribute_values (candidate_id, key, value_json, source, source_ref, "
      "provenance_json, confidence, review_state, override_json, updated_at) "
      "VALUES (?1, ?2, ?3, ?4, ?5, ?6, ?7, ?8, ?9, ?10) "
      "ON CONFLICT(candidate_id, key) DO UPDATE SET value_json = excluded.value_json, "
      "source = excluded.source, source_ref = excluded.source_ref, "
      "provenance_json = excluded.provenance_json, confidence = excluded.confidence, "
      "review_state = excluded.review_state, override_json = excluded.override_json, "
      "updated_at = excluded.updated_at",
      candidate, key, value_json, source, value.source_ref, provenance, value.confidence, review,
      correction, now_millis()));
  return {};
}

// Leaves override_json alone, so moving a corrected attribute to another state does not drop the
// person's value. The count of changed rows is not looked at, which is why a missing row passes.
Result<void> Attributes::set_review_state(std::string_view candidate, std::string_view key,
                                          model::ReviewState state) {
  const std::string review = TRY(as_token(state));
  TRY(conn_.execute(
      "UPDATE attribute_values SET review_state = ?3, updated_at = ?4 WHERE candidate_id = ?1 "
      "AND key = ?2",
      candidate, key, review, now_millis()));
  return {};
}

// The correction goes into override_json and value_json is not touched, so a later read gives
// both, as user_override and value. set_attribute without an override is what clears it again.
Result<void> Attributes::override_attribute(std::string_view candidate, std::string_view key,
                                            const model::AttrValue& value) {
  const std::string correction = model::json_text(value);
  const std::string review = TRY(as_token(model::ReviewState::Corrected));
  // The pair of candidate and key is unique, so the count is 0 or 1, and 0 means there was no row
  // to correct. Unlike set_attribute, this never creates one.
  if (TRY(conn_.execute("UPDATE attribute_values SET override_json = ?3, review_state = ?4, "
                        "updated_at = ?5 WHERE candidate_id = ?1 AND key = ?2",
                        candidate, key, correction, review, now_millis())) == 0)
    return std::unexpected(StoreError::not_found(
        fmt::format("attribute {} on {}", support::shortened(key), support::shortened(candidate))));
  return {};
}

// The override and review state lie in the same row and go with it.
Result<void> Attributes::remove_attribute(std::string_view candidate, std::string_view key) {
  TRY(conn_.execute("DELETE FROM attribute_values WHERE candidate_id = ?1 AND key = ?2", candidate,
                    key));
  return {};
}

}  // namespace parimonde::store
