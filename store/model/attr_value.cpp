/*
 * Turns an attribute value into JSON and back, with one table of tag names serving both
 * directions. The writers look the tag up by kind and then emit the payload that kind calls for,
 * either as text or as a tree. Readers go the other way: the tag's position in the table becomes
 * the kind, which decides how the payload is read. Stored text first goes through a quick scan for
 * the plain text kinds, and whatever the scan declines goes to the general parser. No state is
 * kept between calls.
 */
#include "store/model/attr_value.hpp"

#include <array>
#include <optional>

#include "store/model/codec.hpp"
#include "support/utf8.hpp"

namespace parimonde::store::model {

namespace {

// The position of a tag must equal the number of its Kind, since readers cast the index to a Kind
// and kind_token indexes by Kind. "currency" is at index 3 and Kind::Currency is 3; reordering one
// list alone would misread stored values.
constexpr std::array<std::string_view, 10> kTags{"text",     "long_text", "number",  "currency",
                                                 "duration", "date",      "boolean", "enum",
                                                 "rating",   "url"};

// Carries a refusal from a Result of one type into a Result of another, so the inner reader's
// error reaches the caller unchanged.
template <class T>
json::Result<T> fail(json::Error e) {
  return std::unexpected(std::move(e));
}

// One required member of a payload record, read by `reader`.
template <class Reader>
auto member(const json::Fields& record, std::string_view key, Reader&& reader)
    -> std::invoke_result_t<Reader, const json::Value&> {
  // A missing key is refused here, before the reader runs, so readers are handed only members that
  // exist.
  auto v = record.require(key);
  if (!v) return std::unexpected(std::move(v.error()));
  return reader(**v);
}

// Reads the payload in the one shape its kind allows and stops at the first refusal. The members
// of a record are read in a fixed order, so when several are bad the error concerns the first one
// read, such as "minor_units" before "code".
json::Result<AttrValue> read_payload(AttrValue::Kind kind, const json::Value& v) {
  using Kind = AttrValue::Kind;
  switch (kind) {
    case Kind::Text:
    case Kind::LongText:
    case Kind::Date:
    case Kind::Enum:
    case Kind::Url: {
      auto s = json::as_string(v);
      if (!s) return fail<AttrValue>(std::move(s.error()));
      switch (kind) {
        case Kind::Text:
          return AttrValue::text(std::move(*s));
        case Kind::LongText:
          return AttrValue::long_text(std::move(*s));
        case Kind::Date:
          return AttrValue::date(std::move(*s));
        case Kind::Enum:
          return AttrValue::enumeration(std::move(*s));
        // Only Url can arrive here, since the outer case admits five kinds and the other four are
        // handled above.
        default:
          return AttrValue::url(std::move(*s));
      }
    }
    case Kind::Number: {
      auto d = json::as_f64(v);
      if (!d) return fail<AttrValue>(std::move(d.error()));
      return AttrValue::number(*d);
    }
    case Kind::Boolean: {
      auto b = json::as_bool(v);
      if (!b) return fail<AttrValue>(std::move(b.error()));
      return AttrValue::boolean(*b);
    }
    case Kind::Currency: {
      auto record = json::Fields::of(v, "struct Currency");
      if (!record) return fail<AttrValue>(std::move(record.error()));
      auto minor_units = member(*record, "minor_units", json::as_i64);
      if (!minor_units) return fail<AttrValue>(std::move(minor_units.error()));
      auto code = member(*record, "code", json::as_string);
      if (!code) return fail<AttrValue>(std::move(code.error()));
      return AttrValue::currency(*minor_units, std::move(*code));
    }
    case Kind::Duration: {
      auto record = json::Fields::of(v, "struct Duration");
      if (!record) return fail<AttrValue>(std::move(record.error()));
      auto seconds = member(*record, "seconds", json::as_i64);
      if (!seconds) return fail<AttrValue>(std::move(seconds.error()));
      return AttrValue::duration(*seconds);
    }
    case Kind::Rating: {
      auto record = json::Fields::of(v, "struct Rating");
      if (!record) return fail<AttrValue>(std::move(record.error()));
      auto value = member(*record, "value", json::as_u8);
      if (!value) return fail<AttrValue>(std::move(value.error()));
      auto out_of = member(*record, "out_of", json::as_u8);
      if (!out_of) return fail<AttrValue>(std::move(out_of.error()));
      return AttrValue::rating(*value, *out_of);
    }
  }
  // Reached only by a Kind outside the ten enumerators; indices found in kTags never produce one.
  return fail<AttrValue>(json::custom("unreachable kind"));
}

json::Result<AttrValue> read_tagged(const json::Value& tag, const json::Value& payload) {
  auto kind = json::as_token(tag, kTags);
  if (!kind) return fail<AttrValue>(std::move(kind.error()));
  return read_payload(static_cast<AttrValue::Kind>(*kind), payload);
}

}  // namespace

// The pointer refers to the string inside this value, so it must not be used after the value is
// changed or destroyed.
const std::string* AttrValue::text_payload() const {
  switch (kind()) {
    case Kind::Text:
    case Kind::LongText:
    case Kind::Date:
    case Kind::Enum:
    case Kind::Url:
      return std::visit(
          [](const auto& p) -> const std::string* {
            // The variant holds std::string at five positions, so it cannot be fetched by type;
            // visiting finds it at whichever is active. The nullptr branch exists because the
            // lambda must compile for the other payload types too.
            if constexpr (std::is_same_v<std::decay_t<decltype(p)>, std::string>)
              return &p;
            else
              return nullptr;
          },
          payload_);
    default:
      return nullptr;
  }
}

// The index is unchecked, so the kind must be one of the ten enumerators.
std::string_view kind_token(AttrValue::Kind kind) { return kTags[static_cast<std::size_t>(kind)]; }

// Exactly one branch below matches, because get_if gives nullptr for every kind but the active
// one. The "value" key is already written by then, so a new kind needs its own branch or the key
// would have no value after it.
void write(json::Writer& w, const AttrValue& v) {
  using Kind = AttrValue::Kind;
  w.begin_object().key("type").string(kind_token(v.kind())).key("value");
  if (const std::string* s = v.text_payload()) {
    w.string(*s);
  } else if (const double* d = v.get_if<Kind::Number>()) {
    w.number(*d);
  } else if (const bool* b = v.get_if<Kind::Boolean>()) {
    w.boolean(*b);
  } else if (const auto* c = v.get_if<Kind::Currency>()) {
    w.begin_object().key("minor_units").number(c->minor_units).key("code").string(c->code);
    w.end_object();
  } else if (const auto* t = v.get_if<Kind::Duration>()) {
    w.begin_object().key("seconds").number(t->seconds).end_object();
  } else if (const auto* r = v.get_if<Kind::Rating>()) {
    // The uint8_t fields are widened because that type is a character type, and they must be
    // written as numbers.
    w.begin_object().key("value").number(unsigned{r->value});
    w.key("out_of").number(unsigned{r->out_of}).end_object();
  }
  w.end_object();
}

std::string json_text(const AttrValue& v) { return json::text_of(v); }

// Mirrors the branches of write; a change to the form of a kind has to be made in both.
json::Value json_value(const AttrValue& v) {
  using Kind = AttrValue::Kind;
  json::Value out = json::Value::object();
  out["type"] = std::string(kind_token(v.kind()));
  if (const std::string* s = v.text_payload()) {
    out["value"] = *s;
  } else if (const double* d = v.get_if<Kind::Number>()) {
    out["value"] = *d;
  } else if (const bool* b = v.get_if<Kind::Boolean>()) {
    out["value"] = *b;
  } else if (const auto* c = v.get_if<Kind::Currency>()) {
    json::Value record = json::Value::object();
    record["minor_units"] = c->minor_units;
    record["code"] = c->code;
    out["value"] = std::move(record);
  } else if (const auto* t = v.get_if<Kind::Duration>()) {
    json::Value record = json::Value::object();
    record["seconds"] = t->seconds;
    out["value"] = std::move(record);
  } else if (const auto* r = v.get_if<Kind::Rating>()) {
    json::Value record = json::Value::object();
    record["value"] = r->value;
    record["out_of"] = r->out_of;
    out["value"] = std::move(record);
  }
  return out;
}

json::Result<AttrValue> read_attr_value(const json::Value& v) {
  // The two-element form [tag, payload]; the payload itself is never taken as an array.
  if (v.is_array()) {
    // Checked before indexing, so an empty, one-element or longer array is refused and never read
    // out of range.
    if (v.size() != 2)
      return fail<AttrValue>(json::invalid_length(v.size(), "a tag and a value", &v));
    return read_tagged(v[0], v[1]);
  }
  auto fields = json::Fields::of(v, "an object with \"type\" and \"value\"");
  if (!fields) return fail<AttrValue>(std::move(fields.error()));
  auto tag = fields->require("type");
  if (!tag) return fail<AttrValue>(std::move(tag.error()));
  // The tag is checked before "value" is looked up, so an unknown tag is reported even when the
  // value is missing as well.
  auto kind = json::as_token(**tag, kTags);
  if (!kind) return fail<AttrValue>(std::move(kind.error()));
  auto payload = fields->require("value");
  if (!payload) return fail<AttrValue>(std::move(payload.error()));
  return read_payload(static_cast<AttrValue::Kind>(*kind), **payload);
}

namespace {

// A text kind's value as every writer here spells it, {"type":"text","value":"0 B"}, its
// payload free of escapes and control characters: what the general parser reads from it,
// without building its tree. A listing of many candidates reads one or more a candidate.
// Anything else is left to the parser.
std::optional<AttrValue> plain_text_value(std::string_view text) {
  constexpr std::string_view kOpen = "{\"type\":\"", kBetween = "\",\"value\":\"", kClose = "\"}";
  if (!text.starts_with(kOpen) || !text.ends_with(kClose)) return std::nullopt;
  const std::size_t tag_end = text.find('"', kOpen.size());
  if (tag_end == std::string_view::npos || text.substr(tag_end, kBetween.size()) != kBetween)
    return std::nullopt;
  const std::size_t from = tag_end + kBetween.size();
  // The quote that opens the payload can also be the one matched by kClose. In
  // {"type":"text","value":"} the payload starts at 24 but the close starts at 23; without this
  // test the length would wrap around and "}" would pass as the payload.
  if (from > text.size() - kClose.size()) return std::nullopt;
  const std::string_view payload = text.substr(from, text.size() - kClose.size() - from);
  bool high = false;
  for (const char c : payload) {
    const auto u = static_cast<unsigned char>(c);
    // A quote would end the string early, as when another member follows, and a backslash needs
    // decoding. The unsigned copy keeps bytes from 0x80 up from comparing as negative and so below
    // 0x20.
    if (u < 0x20 || c == '"' || c == '\\') return std::nullopt;
    high |= u >= 0x80;
  }
  // Pure ASCII is already valid UTF-8, so the check is run only when a high byte was seen.
  if (high && !support::valid_utf8(payload)) return std::nullopt;
  using Kind = AttrValue::Kind;
  const std::string_view tag = text.substr(kOpen.size(), tag_end - kOpen.size());
  std::string value(payload);
  if (tag == kTags[static_cast<std::size_t>(Kind::Text)]) return AttrValue::text(std::move(value));
  if (tag == kTags[static_cast<std::size_t>(Kind::LongText)])
    return AttrValue::long_text(std::move(value));
  if (tag == kTags[static_cast<std::size_t>(Kind::Date)]) return AttrValue::date(std::move(value));
  if (tag == kTags[static_cast<std::size_t>(Kind::Enum)])
    return AttrValue::enumeration(std::move(value));
  if (tag == kTags[static_cast<std::size_t>(Kind::Url)]) return AttrValue::url(std::move(value));
  // Other tags, such as "number" with a quoted payload, are left for the parser to judge.
  return std::nullopt;
}

}  // namespace

// An empty result from the quick scan is not a refusal; errors come only from the general reader.
json::Result<AttrValue> parse_attr_value(std::string_view text) {
  if (std::optional<AttrValue> plain = plain_text_value(text)) return std::move(*plain);
  return json::read_text(text, read_attr_value);
}

}  // namespace parimonde::store::model
