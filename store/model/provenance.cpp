#include "store/model/provenance.hpp"

namespace parimonde::store::model {

namespace {

template <class T>
json::Result<T> fail(json::Error e) {
  return std::unexpected(std::move(e));
}

// A member that must be a string when present; `fallback` when absent. null is refused.
json::Result<std::string> string_or(const json::Fields& object, std::string_view key,
                                    std::string fallback) {
  const json::Value* v = object.get(key);
  if (v == nullptr) return fallback;
  return json::as_string(*v);
}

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

void optional_string(json::Writer& w, const std::optional<std::string>& s) {
  if (s)
    w.string(*s);
  else
    w.null();
}

}  // namespace

void write_span_fields(json::Writer& w, const TextSpan& span) {
  w.key("before").string(span.before);
  w.key("quote").string(span.quote);
  w.key("after").string(span.after);
}

json::Result<TextSpan> read_span_fields(const json::Fields& object) {
  TextSpan span;
  auto before = string_or(object, "before", {});
  if (!before) return fail<TextSpan>(std::move(before.error()));
  auto quote = required_string(object, "quote");
  if (!quote) return fail<TextSpan>(std::move(quote.error()));
  auto after = string_or(object, "after", {});
  if (!after) return fail<TextSpan>(std::move(after.error()));
  return TextSpan{std::move(*before), std::move(*quote), std::move(*after)};
}

void write(json::Writer& w, const Provenance& p) {
  w.begin_object();
  w.key("document").string(p.document);
  w.key("sheet");
  optional_string(w, p.sheet);
  w.key("page");
  if (p.page)
    w.number(*p.page);
  else
    w.null();
  w.key("rect");
  write(w, p.rect);
  w.key("picture");
  optional_string(w, p.picture);
  w.key("confidence");
  if (p.confidence)
    w.number(*p.confidence);  // the writer puts null in place of a value that is not finite
  else
    w.null();
  write_span_fields(w, p.span);
  w.end_object();
}

void write(json::Writer& w, const std::optional<Provenance>& p) {
  if (p)
    write(w, *p);
  else
    w.null();
}

std::string json_text(const Provenance& p) {
  json::Writer w;
  write(w, p);
  return w.take();
}

json::Result<Provenance> read_provenance(const json::Value& v) {
  auto fields = json::Fields::of(v, "struct Provenance");
  if (!fields) return fail<Provenance>(std::move(fields.error()));
  Provenance p;
  // "document" is checked before anything about the span.
  auto document = required_string(*fields, "document");
  if (!document) return fail<Provenance>(std::move(document.error()));
  p.document = std::move(*document);
  auto sheet = read_optional(fields->get("sheet"), json::as_string);
  if (!sheet) return fail<Provenance>(std::move(sheet.error()));
  p.sheet = std::move(*sheet);
  auto page = read_optional(fields->get("page"), json::as_u64);
  if (!page) return fail<Provenance>(std::move(page.error()));
  p.page = *page;
  auto rect = read_optional(fields->get("rect"), read_focal_region);
  if (!rect) return fail<Provenance>(std::move(rect.error()));
  p.rect = *rect;
  auto picture = read_optional(fields->get("picture"), json::as_string);
  if (!picture) return fail<Provenance>(std::move(picture.error()));
  p.picture = std::move(*picture);
  auto confidence = read_optional(fields->get("confidence"), json::as_f32);
  if (!confidence) return fail<Provenance>(std::move(confidence.error()));
  p.confidence = *confidence;
  auto span = read_span_fields(*fields);
  if (!span) return fail<Provenance>(std::move(span.error()));
  p.span = std::move(*span);
  return p;
}

json::Result<Provenance> parse_provenance(std::string_view text) {
  return json::read_text(text, read_provenance);
}

namespace {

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

}  // namespace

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
  auto provenance = read_optional(fields->get("provenance"), read_provenance);
  if (!provenance) return fail<SourceBlock>(std::move(provenance.error()));
  b.provenance = std::move(*provenance);
  return b;
}

json::Result<std::vector<SourceBlock>> read_source_blocks(const json::Value& v) {
  return read_list(v, read_source_block);
}

}  // namespace parimonde::store::model
