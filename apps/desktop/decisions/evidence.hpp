// The evidence snapshot kept beside a judgement: what each side of the pair showed of where
// its values and passages were read, at the moment of the answer.
//
// {"candidates":[left side, right side],"schema":"parimonde.history-evidence.v1"}, every
// object with its keys in byte order. A side is {"candidate_id","candidate_title",
// "evidence","side"} with "side" "left" or "right" (the canonical pair's side, not the
// screen's A or B). Its evidence lists first the attributes, by key, that cite a document
// and are not overridden ("field" the key), then the passages placed on the candidate
// that cite one ("field" "source_text[i]", i counting every passage in document and
// position order, the uncited ones too); each entry is {"evidence": the export's
// provenance record, "field", "locator": the export's locator}. A passage's reference is
// its label, "{document}:{line}" or "{document}:{first}-{last}".
#pragma once

#include <string>
#include <string_view>

#include "store/error.hpp"
#include "store/model/provenance.hpp"
#include "store/store.hpp"
#include "support/json.hpp"

namespace parimonde::desktop::decisions {

inline constexpr std::string_view kEvidenceSchema = "parimonde.history-evidence.v1";

// "report.pdf:7" for a passage on one line, "report.pdf:7-9" for one across several.
std::string passage_label(const store::model::SourceBlock& block);

// Reads only, on the connection the caller holds (inside the answer's transaction); a
// candidate that cannot be read fails it ("candidate {id} not found").
store::Result<support::json::Value> evidence_snapshot_for_pair(store::Store& store,
                                                               std::string_view left,
                                                               std::string_view right);

}  // namespace parimonde::desktop::decisions
