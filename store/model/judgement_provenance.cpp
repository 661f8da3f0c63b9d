/*
 * Writes the record of how a judgement came about as nested JSON and reads it back, with two
 * further readers for single arguments of an answer. Both directions follow the nesting: the
 * record's functions call those for sides and opened files, and a side's call those for its items.
 * Each record reader fills a default-constructed struct through a member table and ends in `done`,
 * which picks the struct or the error. A failure at any depth therefore refuses the whole record.
 */
#include "store/model/judgement_provenance.hpp"

#include "store/model/members.hpp"

namespace parimonde::store::model {

namespace {

template <class T>
json::Result<T> fail(json::Error e) {
  return std::unexpected(std::move(e));
}

// Joins the two halves of a read: read_members reports only success or an error, while the data
// sits in the struct it filled. Callers move the struct in either way; on an error it is
// discarded, half filled or not.
template <class T>
json::Result<T> done(json::Result<void> read, T value) {
  if (!read) return fail<T>(std::move(read.error()));
  return value;
}

// Gives the evidence members a reader of the same shape as the others. It accepts any kind of
// value and returns a copy, so the record does not refer to the caller's `v`.
json::Result<json::Value> any_value(const json::Value& v) { return v; }

constexpr auto R = Presence::Required;
constexpr auto O = Presence::Optional;

}  // namespace

// For example {"media":"m1","kind":"VIDEO","coverage":0.5,"seen":true}. "seen" is written even
// when false, although the reader would accept its absence.
void write(json::Writer& w, const ItemViewing& i) {
  w.begin_object();
  w.key("media");
  i.media.write(w);
  w.key("kind");
  write_token(w, i.kind);
  w.key("coverage").number(i.coverage);
  w.key("seen").boolean(i.seen);
  w.end_object();
}

void write(json::Writer& w, const SideViewing& s) {
  w.begin_object();
  w.key("position").string(s.position);
  w.key("candidate");
  // An id writes itself through its own method, so the chain of writer calls breaks off here; the
  // key must already be out.
  s.candidate.write(w);
  w.key("coverage").number(s.coverage);
  w.key("items").begin_array();
  for (const auto& i : s.items) write(w, i);
  w.end_array();
  w.end_object();
}

void write(json::Writer& w, const OpenedInPlace& o) {
  w.begin_object();
  w.key("candidate");
  o.candidate.write(w);
  w.key("media");
  o.media.write(w);
  w.key("opened_at").number(o.opened_at);
  // None, the state while the answer is pending, is written as null and the key stays.
  w.key("duration_ms").optional(o.duration_ms);
  w.end_object();
}

void write(json::Writer& w, const JudgementProvenance& p) {
  w.begin_object();
  w.key("position_a").optional(p.position_a);
  w.key("sides").begin_array();
  for (const auto& s : p.sides) write(w, s);
  w.end_array();
  w.key("in_place").begin_array();
  for (const auto& o : p.in_place) write(w, o);
  w.end_array();
  w.key("consumed_evidence").optional(p.consumed_evidence);
  w.key("evidence_snapshot").optional(p.evidence_snapshot);
  w.end_object();
}

std::string json_text(const JudgementProvenance& p) { return json::text_of(p); }

json::Result<ItemViewing> read_item_viewing(const json::Value& v) {
  // `seen` starts as false and is left alone when its key is missing. Its entry uses `into`, not
  // `into_optional`, so null does not count as missing.
  ItemViewing i;
  auto read = read_members(v, "struct ItemViewing",
                           {{"media", R, into(i.media, MediaId::read)},
                            {"kind", R, into(i.kind, read_token<MediaKind>)},
                            {"coverage", R, into(i.coverage, json::as_f64)},
                            {"seen", O, into(i.seen, json::as_bool)}});
  return done(std::move(read), std::move(i));
}

json::Result<SideViewing> read_side_viewing(const json::Value& v) {
  SideViewing s;
  // Wraps read_list into the one-argument reader that `into` is given. One bad item fails the
  // list, and with it the side.
  auto items = [](const json::Value& x) { return read_list(x, read_item_viewing); };
  auto read = read_members(v, "struct SideViewing",
                           {{"position", R, into(s.position, json::as_string)},
                            {"candidate", R, into(s.candidate, kernel::CandidateId::read)},
                            {"coverage", R, into(s.coverage, json::as_f64)},
                            {"items", R, into(s.items, items)}});
  return done(std::move(read), std::move(s));
}

json::Result<OpenedInPlace> read_opened_in_place(const json::Value& v) {
  OpenedInPlace o;
  auto read = read_members(v, "struct OpenedInPlace",
                           {{"candidate", R, into(o.candidate, kernel::CandidateId::read)},
                            {"media", R, into(o.media, MediaId::read)},
                            {"opened_at", R, into(o.opened_at, json::as_i64)},
                            {"duration_ms", O, into_optional(o.duration_ms, json::as_i64)}});
  return done(std::move(read), std::move(o));
}

json::Result<JudgementProvenance> read_judgement_provenance(const json::Value& v) {
  // Starts as the empty record, so missing keys need no handling of their own:
  // {"position_a":null,"sides":[]} gives a record equal to a default one.
  JudgementProvenance p;
  auto sides = [](const json::Value& x) { return read_list(x, read_side_viewing); };
  auto in_place = [](const json::Value& x) { return read_list(x, read_opened_in_place); };
  auto read =
      read_members(v, "struct JudgementProvenance",
                   {{"position_a", O, into_optional(p.position_a, kernel::CandidateId::read)},
                    {"sides", O, into(p.sides, sides)},
                    {"in_place", O, into(p.in_place, in_place)},
                    {"consumed_evidence", O, into_optional(p.consumed_evidence, any_value)},
                    {"evidence_snapshot", O, into_optional(p.evidence_snapshot, any_value)}});
  return done(std::move(read), std::move(p));
}

json::Result<JudgementProvenance> parse_judgement_provenance(std::string_view text) {
  return json::read_text(text, read_judgement_provenance);
}

// Unlike "sides" inside a stored record, null is accepted here. Missing, null and [] all come back
// as an empty vector, so the caller cannot tell them apart. The pointer has to be tested before
// is_null is called on it.
json::Result<std::vector<SideViewing>> read_sides_argument(const json::Value* v) {
  if (v == nullptr || v->is_null()) return std::vector<SideViewing>();
  return read_list(*v, read_side_viewing);
}

// Here the optional is kept, so the caller can tell that no id was given.
json::Result<std::optional<kernel::CandidateId>> read_position_a_argument(const json::Value* v) {
  return read_optional(v, kernel::CandidateId::read);
}

}  // namespace parimonde::store::model
