/*
 * Gathers the recorded provenance of two candidates' attribute values and source blocks into one
 * JSON snapshot. evidence_snapshot_for_pair calls side_of for left and then right, and side_of
 * makes an entry of each item it keeps; the first store error ends the whole snapshot. These
 * functions work on the bare store and take no lock, so locking is left to the caller.
 */
#include "apps/desktop/decisions/evidence.hpp"

#include <fmt/format.h>

#include "export/provenance.hpp"
#include "store/candidates.hpp"

namespace parimonde::desktop::decisions {

namespace json = support::json;

namespace {

json::Value entry(const store::model::Provenance& provenance, std::string field,
                  const std::optional<std::string>& reference) {
  json::Value e = json::Value::object();
  e["evidence"] = exporting::provenance_record(provenance, reference);
  e["field"] = std::move(field);
  e["locator"] = exporting::provenance_locator(provenance, reference);
  return e;
}

store::Result<json::Value> side_of(store::Store& store, std::string_view side,
                                   std::string_view id) {
  const store::Candidate candidate = TRY(store::Candidates(store).get_candidate(id));
  json::Value evidence = json::Value::array();
  for (const auto& [key, value] : candidate.attributes) {
    // An overridden value is left out even when provenance is still recorded for it.
    if (value.user_override || !value.provenance) continue;
    evidence.push_back(entry(*value.provenance, key, value.source_ref));
  }
  // Skipped blocks still count in the index: if only blocks 0 and 2 have provenance, the fields
  // are source_text[0] and source_text[2].
  for (std::size_t i = 0; i < candidate.blocks.size(); ++i) {
    const store::model::SourceBlock& block = candidate.blocks[i].block;
    if (!block.provenance) continue;
    evidence.push_back(
        entry(*block.provenance, fmt::format("source_text[{}]", i), passage_label(block)));
  }
  json::Value out = json::Value::object();
  out["candidate_id"] = candidate.id.text();
  out["candidate_title"] = candidate.title;
  out["evidence"] = std::move(evidence);
  out["side"] = side;
  return out;
}

}  // namespace

std::string passage_label(const store::model::SourceBlock& block) {
  if (block.line_start == block.line_end)
    return fmt::format("{}:{}", block.document, block.line_start);
  return fmt::format("{}:{}-{}", block.document, block.line_start, block.line_end);
}

store::Result<json::Value> evidence_snapshot_for_pair(store::Store& store, std::string_view left,
                                                      std::string_view right) {
  json::Value candidates = json::Value::array();
  candidates.push_back(TRY(side_of(store, "left", left)));
  candidates.push_back(TRY(side_of(store, "right", right)));
  // Keys go in in byte order, the order they are written in.
  json::Value snapshot = json::Value::object();
  snapshot["candidates"] = std::move(candidates);
  snapshot["schema"] = kEvidenceSchema;
  return snapshot;
}

}  // namespace parimonde::desktop::decisions
