/*
 * Turns the records of where text was read into JSON and back. The writers emit keys in a fixed
 * order, and some write bare fields into an object the caller has opened, so that one record can
 * carry another's keys beside its own. The readers stop at the first refusal and pass its error
 * up, so a partly filled record is never returned. A block nests its provenance as an object of
 * its own, while a provenance holds its span's keys directly.
 */
#include "store/model/provenance.hpp"

#include "store/model/members.hpp"

namespace parimonde::store::model {

namespace {

// Moves an error out of a Result of one type into a Result of another, which the readers need
// whenever a member's reader fails inside a record's reader.
template <class T>
json::Result<T> fail(json::Error e) {
  return std::unexpected(std::move(e));
}

// Can fail in two ways: require refuses a missing key, and as_string refuses a value of the wrong
// type. The double dereference goes through the Result first and then through the pointer it
// holds.
json::Result<std::string> required_string(const json::Fields& object, std::string_view key) {
  auto v = object.require(key);
  if (!v) return fail<std::string>(std::move(v.error()));
  return json::as_string(**v);
}

json::Result<std::uint64_t> required_u64(const json::Fields& object, std::string_view key) {
  auto v = object.require(key);
  if (!v) return fail<std::uint64_t>(std::move(v.error()));
  return json::as_u64(**v);
}

}  // namespace

// Writes no braces: the caller must have an object open and must close it afterwards.
void write_span_fields(json::Writer& w, const TextSpan& span) {
  w.key("before").string(span.before);
  w.key("quote").string(span.quote);
  w.key("after").string(span.after);
}

json::Result<TextSpan> read_span_fields(const json::Fields& object) {
  TextSpan span;
  constexpr auto O = Presence::Optional;
  // The member readers fill the local span as they go, so after a refusal it may be half filled;
  // only the error is returned then.
  auto read = read_members(object.self(), "struct TextSpan",
                           {{"before", O, into(span.before, json::as_string)},
                            {"quote", Presence::Required, into(span.quote, json::as_string)},
                            {"after", O, into(span.after, json::as_string)}});
  if (!read) return fail<TextSpan>(std::move(read.error()));
  return span;
}

void write(json::Writer& w, const Provenance& p) {
  w.begin_object();
  w.key("document").string(p.document);
  w.key("sheet").optional(p.sheet);
  w.key("page").optional(p.page);
  w.key("rect");
  write(w, p.rect);
  w.key("picture").optional(p.picture);
  // The writer puts null in place of a value that is not finite.
  w.key("confidence").optional(p.confidence);
  write_span_fields(w, p.span);
  w.end_object();
}

void write(json::Writer& w, const std::optional<Provenance>& p) { w.optional(p); }

std::string json_text(const Provenance& p) { return json::text_of(p); }

json::Result<Provenance> read_provenance(const json::Value& v) {
  auto fields = json::Fields::of(v, "struct Provenance");
  if (!fields) return fail<Provenance>(std::move(fields.error()));
  Provenance p;
  // The provenance's own members first, in the order met; a missing "document" is named
  // before anything about the span is looked at.
  constexpr auto O = Presence::Optional;
  // The span's three keys are in the same object but not in this table, so this pass skips them as
  // it does unknown keys. For {"page":"x"} the refusal is about the string in "page", not the
  // missing "document", since values are read before absences are counted.
  auto read = read_members(v, "struct Provenance",
                           {{"document", Presence::Required, into(p.document, json::as_string)},
                            {"sheet", O, into_optional(p.sheet, json::as_string)},
                            {"page", O, into_optional(p.page, json::as_u64)},
                            {"rect", O, into_optional(p.rect, read_focal_region)},
                            {"picture", O, into_optional(p.picture, json::as_string)},
                            {"confidence", O, into_optional(p.confidence, json::as_f32)}});
  if (!read) return fail<Provenance>(std::move(read.error()));
  // Second pass over the same object, now for the span's keys alone. It has to follow the check
  // above to keep the order of refusals.
  auto span = read_span_fields(*fields);
  if (!span) return fail<Provenance>(std::move(span.error()));
  p.span = std::move(*span);
  return p;
}

json::Result<Provenance> parse_provenance(std::string_view text) {
  return json::read_text(text, read_provenance);
}

void write_block_fields(json::Writer& w, const SourceBlock& b) {
  w.key("id").string(b.id);
  w.key("document").string(b.document);
  w.key("position").number(b.position);
  w.key("line_start").number(b.line_start);
  w.key("line_end").number(b.line_end);
  w.key("text").string(b.text);
  w.key("provenance");
  write(w, b.provenance);
}

void write(json::Writer& w, const SourceBlock& b) {
  w.begin_object();
  write_block_fields(w, b);
  w.end_object();
}

void write(json::Writer& w, const std::vector<SourceBlock>& blocks) {
  w.begin_array();
  for (const auto& b : blocks) write(w, b);
  w.end_array();
}

void write(json::Writer& w, const HeldBlock& b) {
  w.begin_object();
  write_block_fields(w, b.block);
  w.key("placed_by");
  write_token(w, b.placed_by);
  w.end_object();
}

// Unlike read_provenance, this takes the keys in a fixed order, not as they are met. With "id"
// missing and "text" a number, the missing "id" is reported, because "text" has not been looked at
// yet.
json::Result<SourceBlock> read_source_block(const json::Value& v) {
  auto fields = json::Fields::of(v, "struct SourceBlock");
  if (!fields) return fail<SourceBlock>(std::move(fields.error()));
  SourceBlock b;
  auto id = required_string(*fields, "id");
  if (!id) return fail<SourceBlock>(std::move(id.error()));
  b.id = std::move(*id);
  auto document = required_string(*fields, "document");
  if (!document) return fail<SourceBlock>(std::move(document.error()));
  b.document = std::move(*document);
  // The pairs are copied by the loop, but each slot is a pointer into b, so the assignment reaches
  // the block itself.
  for (auto [key, slot] :
       {std::pair{"position", &b.position}, std::pair{"line_start", &b.line_start},
        std::pair{"line_end", &b.line_end}}) {
    auto n = required_u64(*fields, key);
    if (!n) return fail<SourceBlock>(std::move(n.error()));
    *slot = *n;
  }
  auto text = required_string(*fields, "text");
  if (!text) return fail<SourceBlock>(std::move(text.error()));
  b.text = std::move(*text);
  // Fetched with get, not require: this is the one member of a block that is optional in the
  // record.
  auto provenance = read_optional(fields->get("provenance"), read_provenance);
  if (!provenance) return fail<SourceBlock>(std::move(provenance.error()));
  b.provenance = std::move(*provenance);
  return b;
}

json::Result<std::vector<SourceBlock>> read_source_blocks(const json::Value& v) {
  return read_list(v, read_source_block);
}

}  // namespace parimonde::store::model
