// JudgementProvenance: how one recorded judgement came about (which candidate stood on
// side A, how much of each side was viewed, which files were opened in their own
// applications just before, and what each side showed), kept beside the event and never
// seen by the kernel.
//
// JSON form, compact, every key always written in this order:
//   {"position_a":id|null,"sides":[SideViewing…],"in_place":[OpenedInPlace…],
//    "consumed_evidence":any|null,"evidence_snapshot":any|null}
//   SideViewing   {"position":…,"candidate":…,"coverage":number,"items":[ItemViewing…]}
//   ItemViewing   {"media":…,"kind":MediaKind token,"coverage":number,"seen":bool}
//   OpenedInPlace {"candidate":…,"media":…,"opened_at":int,"duration_ms":int|null}
//
// Reading (members.hpp), the same for the stored text and the interface's "sides": every
// key of JudgementProvenance may be missing ("{}" is the empty record); all four keys of a
// SideViewing are required; an ItemViewing's "seen" reads as false when missing; an
// OpenedInPlace's "duration_ms" as none. null means none only at "position_a",
// "consumed_evidence", "evidence_snapshot" and "duration_ms", and is the wrong type
// anywhere else. Unknown keys are skipped at every level. The two evidence values are kept
// as given (a held JSON null is written as null and so reads back as none). Nothing is
// checked beyond the form: side letters, their count and order, coverage ranges and
// whether the candidates belong to the pair are the writers'.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "kernel/ids.hpp"
#include "store/model/codec.hpp"
#include "store/model/media.hpp"

namespace parimonde::store::model {

// How much of one viewable piece of a side was consumed.
struct ItemViewing {
  MediaId media;  // for a text candidate without media, the candidate's own id
  MediaKind kind = MediaKind::Other;
  double coverage = 0;  // 0 to 1: furthest position played; 1 for a piece brought on stage
  bool seen = false;    // brought on stage at all (a piece seen but not played has coverage 0)
  bool operator==(const ItemViewing&) const = default;
};

// How much of one side was consumed.
struct SideViewing {
  std::string position;  // the side's letter as presented: "A" or "B"
  kernel::CandidateId candidate;
  double coverage = 0;  // mean of the items' coverage, 0 without items
  std::vector<ItemViewing> items;
  bool operator==(const SideViewing&) const = default;
};

// A candidate's file handed to its registered application before the answer.
struct OpenedInPlace {
  kernel::CandidateId candidate;
  MediaId media;
  std::int64_t opened_at = 0;               // milliseconds since the Unix epoch
  std::optional<std::int64_t> duration_ms;  // opened_at to the answer; none while pending
  bool operator==(const OpenedInPlace&) const = default;
};

struct JudgementProvenance {
  std::optional<kernel::CandidateId> position_a;  // none: the pair was not presented as A/B
  std::vector<SideViewing> sides;                 // in the order received
  std::vector<OpenedInPlace> in_place;            // oldest first
  std::optional<json::Value> consumed_evidence;   // a remote judge's fetch summary
  std::optional<json::Value> evidence_snapshot;   // what each side showed, as built
  bool operator==(const JudgementProvenance&) const = default;
};

void write(json::Writer& w, const ItemViewing& i);
void write(json::Writer& w, const SideViewing& s);
void write(json::Writer& w, const OpenedInPlace& o);
void write(json::Writer& w, const JudgementProvenance& p);
std::string json_text(const JudgementProvenance& p);

json::Result<ItemViewing> read_item_viewing(const json::Value& v);
json::Result<SideViewing> read_side_viewing(const json::Value& v);
json::Result<OpenedInPlace> read_opened_in_place(const json::Value& v);
json::Result<JudgementProvenance> read_judgement_provenance(const json::Value& v);
// The stored text: one object and nothing but white space after it; "" is refused.
json::Result<JudgementProvenance> parse_judgement_provenance(std::string_view text);

// The "sides" argument of an answer from the A/B screen (`v` null when the key is
// missing): missing or null is no sides, an array is read element by element in order,
// anything else is refused. The caller words the refusal as its bad argument.
json::Result<std::vector<SideViewing>> read_sides_argument(const json::Value* v);
// The "positionA" argument: a candidate id, or none when missing or null; any other value
// is refused.
json::Result<std::optional<kernel::CandidateId>> read_position_a_argument(const json::Value* v);

}  // namespace parimonde::store::model
