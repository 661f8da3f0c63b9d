/*
 * Turns an AttributeValue and the three keyed lists around it into JSON and back. Writers stream
 * into the caller's json::Writer, and the list writers nest the record writer or a token inside
 * their pairs. Readers work on a parsed json::Value: the record goes through a member table, the
 * lists through read_keyed. The first error ends a read and is passed up to the caller in place of
 * a partial result.
 */
#include "store/model/attribute_value.hpp"

#include "store/model/members.hpp"

namespace parimonde::store::model {

namespace {

// T has to be named at the call, since an error alone does not say which Result it stands in for.
template <class T>
json::Result<T> fail(json::Error e) {
  return std::unexpected(std::move(e));
}

// [key, second] pairs, the second read by `read_second`.
template <class T, class ReadSecond>
json::Result<std::vector<std::pair<std::string, T>>> read_keyed(const json::Value& v,
                                                                ReadSecond read_second) {
  // read_pair_list has already checked that the element is an array of two, so both items exist
  // here. Repeated keys are not looked for and stay as separate entries.
  return read_pair_list(v,
                        [&](const json::Value& first,
                            const json::Value& second) -> json::Result<std::pair<std::string, T>> {
                          auto key = json::as_string(first);
                          if (!key) return fail<std::pair<std::string, T>>(std::move(key.error()));
                          auto value = read_second(second);
                          // Tests the Result, not what it holds: an empty optional that was read
                          // successfully passes on as a value.
                          if (!value)
                            return fail<std::pair<std::string, T>>(std::move(value.error()));
                          return std::pair{std::move(*key), std::move(*value)};
                        });
}

}  // namespace

void write(json::Writer& w, const AttributeValue& a) {
  w.begin_object();
  w.key("value");
  write(w, a.value);
  w.key("source");
  write_token(w, a.source);
  w.key("source_ref");
  w.optional(a.source_ref);
  w.key("provenance");
  write(w, a.provenance);
  w.key("confidence");
  w.optional(a.confidence);
  w.key("review_state");
  write_token(w, a.review_state);
  w.key("user_override");
  w.optional(a.user_override);
  w.end_object();
}

std::string json_text(const AttributeValue& a) { return json::text_of(a); }

json::Result<AttributeValue> read_attribute_value(const json::Value& v) {
  // The member table fills this record in place, so an optional member missing from the input
  // keeps its default of none.
  AttributeValue a;
  constexpr auto R = Presence::Required;
  constexpr auto O = Presence::Optional;
  auto read = read_members(v, "struct AttributeValue",
                           {{"value", R, into(a.value, read_attr_value)},
                            {"source", R, into(a.source, read_token<ValueSource>)},
                            {"source_ref", O, into_optional(a.source_ref, json::as_string)},
                            {"provenance", O, into_optional(a.provenance, read_provenance)},
                            {"confidence", O, into_optional(a.confidence, json::as_f64)},
                            {"review_state", R, into(a.review_state, read_token<ReviewState>)},
                            {"user_override", O, into_optional(a.user_override, read_attr_value)}});
  // `read` carries only success or the error. After a failure `a` may be partly filled, so it is
  // dropped.
  if (!read) return fail<AttributeValue>(std::move(read.error()));
  return a;
}

json::Result<AttributeValue> parse_attribute_value(std::string_view text) {
  return json::read_text(text, read_attribute_value);
}

void write(json::Writer& w, const AttributeList& list) {
  w.begin_array();
  for (const auto& [key, value] : list) {
    // Opens the inner pair and writes its first item; the value and end_array complete it. Two
    // entries give [["a",{…}],["b",{…}]], an empty list [].
    w.begin_array().string(key);
    write(w, value);
    w.end_array();
  }
  w.end_array();
}

json::Result<AttributeList> read_attribute_list(const json::Value& v) {
  return read_keyed<AttributeValue>(v, read_attribute_value);
}

void write(json::Writer& w, const ReviewStateList& list) {
  w.begin_array();
  for (const auto& [key, state] : list) {
    w.begin_array().string(key);
    write_token(w, state);
    w.end_array();
  }
  w.end_array();
}

json::Result<ReviewStateList> read_review_state_list(const json::Value& v) {
  return read_keyed<ReviewState>(v, read_token<ReviewState>);
}

void write(json::Writer& w, const AttributeChanges& changes) {
  w.begin_array();
  for (const auto& [key, value] : changes) {
    w.begin_array().string(key);
    // A deletion has to be written as null, not left out, or the reader would never learn of it.
    w.optional(value);
    w.end_array();
  }
  w.end_array();
}

json::Result<AttributeChanges> read_attribute_changes(const json::Value& v) {
  // T is itself optional, so [["size",null]] reads as one entry, "size" with none. The pointer is
  // never null here; a pair lacking its second item is refused earlier for its length.
  return read_keyed<std::optional<AttributeValue>>(
      v, [](const json::Value& second) { return read_optional(&second, read_attribute_value); });
}

}  // namespace parimonde::store::model
