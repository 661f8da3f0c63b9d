// A candidate's typed attribute values, one row per key, each kept whole with its source,
// provenance, confidence, review state and override.
#include "store/query.hpp"
#include "store/store.hpp"
#include "store/tokens.hpp"

namespace parimonde::store {

namespace {

// One attribute_values row as stored, before any of its texts is read.
struct RawAttribute {
  std::string key;
  std::string value;
  std::string source;
  std::optional<std::string> source_ref;
  std::optional<std::string> provenance;
  std::optional<double> confidence;
  std::string review_state;
  std::optional<std::string> user_override;
};

sqlite::Result<RawAttribute> read_raw(sqlite::Statement& s) {
  RawAttribute raw;
  auto key = s.text(0);
  if (!key) return std::unexpected(std::move(key.error()));
  auto value = s.text(1);
  if (!value) return std::unexpected(std::move(value.error()));
  auto source = s.text(2);
  if (!source) return std::unexpected(std::move(source.error()));
  auto source_ref = s.optional_text(3);
  if (!source_ref) return std::unexpected(std::move(source_ref.error()));
  auto provenance = s.optional_text(4);
  if (!provenance) return std::unexpected(std::move(provenance.error()));
  auto confidence = s.optional_real(5);
  if (!confidence) return std::unexpected(std::move(confidence.error()));
  auto review = s.text(6);
  if (!review) return std::unexpected(std::move(review.error()));
  auto user_override = s.optional_text(7);
  if (!user_override) return std::unexpected(std::move(user_override.error()));
  return RawAttribute{std::move(*key),        std::move(*value),        std::move(*source),
                      std::move(*source_ref), std::move(*provenance),   *confidence,
                      std::move(*review),     std::move(*user_override)};
}

Result<std::pair<std::string, model::AttributeValue>> convert(RawAttribute raw) {
  model::AttributeValue a;
  auto value = model::parse_attr_value(raw.value);
  if (!value) return std::unexpected(StoreError(value.error()));
  a.value = std::move(*value);
  auto source = from_token<model::ValueSource>(raw.source);
  if (!source) return std::unexpected(std::move(source.error()));
  a.source = *source;
  a.source_ref = std::move(raw.source_ref);
  if (raw.provenance) {
    auto provenance = model::parse_provenance(*raw.provenance);
    if (!provenance) return std::unexpected(StoreError(provenance.error()));
    a.provenance = std::move(*provenance);
  }
  a.confidence = raw.confidence;
  auto review = from_token<model::ReviewState>(raw.review_state);
  if (!review) return std::unexpected(std::move(review.error()));
  a.review_state = *review;
  if (raw.user_override) {
    auto correction = model::parse_attr_value(*raw.user_override);
    if (!correction) return std::unexpected(StoreError(correction.error()));
    a.user_override = std::move(*correction);
  }
  return std::pair(std::move(raw.key), std::move(a));
}

}  // namespace

Result<model::AttributeList> Store::attributes_of(std::string_view candidate) {
  auto stmt = query::bound(conn_,
                           "SELECT key, value_json, source, source_ref, provenance_json, "
                           "confidence, review_state, override_json FROM attribute_values "
                           "WHERE candidate_id = ?1 ORDER BY key",
                           candidate);
  if (!stmt) return std::unexpected(std::move(stmt.error()));
  auto raws = query::rows(*stmt, read_raw);
  if (!raws) return std::unexpected(std::move(raws.error()));
  model::AttributeList out;
  out.reserve(raws->size());
  for (auto& raw : *raws) {
    auto pair = convert(std::move(raw));
    if (!pair) return std::unexpected(std::move(pair.error()));
    out.push_back(std::move(*pair));
  }
  return out;
}

Result<std::optional<model::AttributeValue>> Store::attribute(std::string_view candidate,
                                                              std::string_view key) {
  auto all = attributes_of(candidate);
  if (!all) return std::unexpected(std::move(all.error()));
  for (auto& [k, value] : *all)
    if (k == key) return std::optional<model::AttributeValue>(std::move(value));
  return std::optional<model::AttributeValue>();
}

Result<void> Store::set_attribute(std::string_view candidate, std::string_view key,
                                  const model::AttributeValue& value) {
  const std::string value_json = model::json_text(value.value);
  auto source = as_token(value.source);
  if (!source) return std::unexpected(std::move(source.error()));
  std::optional<std::string> provenance;
  if (value.provenance) provenance = model::json_text(*value.provenance);
  auto review = as_token(value.review_state);
  if (!review) return std::unexpected(std::move(review.error()));
  std::optional<std::string> correction;
  if (value.user_override) correction = model::json_text(*value.user_override);
  // The whole record is replaced: an earlier review state or override does not survive.
  auto done = conn_.execute(
      "INSERT INTO attribute_values (candidate_id, key, value_json, source, source_ref, "
      "provenance_json, confidence, review_state, override_json, updated_at) "
      "VALUES (?1, ?2, ?3, ?4, ?5, ?6, ?7, ?8, ?9, ?10) "
      "ON CONFLICT(candidate_id, key) DO UPDATE SET value_json = excluded.value_json, "
      "source = excluded.source, source_ref = excluded.source_ref, "
      "provenance_json = excluded.provenance_json, confidence = excluded.confidence, "
      "review_state = excluded.review_state, override_json = excluded.override_json, "
      "updated_at = excluded.updated_at",
      candidate, key, value_json, *source, value.source_ref, provenance, value.confidence, *review,
      correction, now_millis());
  if (!done) return std::unexpected(std::move(done.error()));
  return {};
}

Result<void> Store::set_review_state(std::string_view candidate, std::string_view key,
                                     model::ReviewState state) {
  auto review = as_token(state);
  if (!review) return std::unexpected(std::move(review.error()));
  auto done = conn_.execute(
      "UPDATE attribute_values SET review_state = ?3, updated_at = ?4 WHERE candidate_id = ?1 "
      "AND key = ?2",
      candidate, key, *review, now_millis());
  if (!done) return std::unexpected(std::move(done.error()));
  return {};
}

}  // namespace parimonde::store
