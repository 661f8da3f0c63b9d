/*
 * Carries the fields of records between JSON, C++ values and debug text through three overload
 * sets, where the field's static type picks the function. `take` fills a field from a JSON value
 * and returns the refusal, if there is one. `put` returns nothing, so a failure has to travel in
 * the status held by `Out`. `show` only appends to the string it is given. Types with a reader or
 * writer of their own are passed on to it, while Holding and AnnotationClaim go through the shared
 * record helpers in all three directions.
 */
#include "comparators/fields.hpp"

#include "support/debug_text.hpp"
#include "support/json_tokens.hpp"

namespace parimonde::comparators::serve::detail {

// Reading

json::Result<void> take(json::Value& v, std::string& out) {
  // The type has to be checked first, because `get_ref` throws on a mismatch.
  if (!v.is_string()) return std::unexpected(json::invalid_type(v, "a string"));
  // The text is moved rather than copied, so `v` stays a string but its content must not be relied
  // on afterwards.
  out = std::move(v.get_ref<std::string&>());
  return {};
}

json::Result<void> take(json::Value& v, std::uint32_t& out) {
  // TRY returns a refusal before the assignment happens, so `out` keeps its earlier value; the
  // one-line readers below work the same way.
  out = TRY(json::as_u32(v));
  return {};
}

json::Result<void> take(json::Value& v, std::uint64_t& out) {
  out = TRY(json::as_u64(v));
  return {};
}

json::Result<void> take(json::Value& v, bool& out) {
  out = TRY(json::as_bool(v));
  return {};
}

json::Result<void> take(json::Value& v, json::Value& out) {
  // Accepts whatever kind of value arrives, null included, and takes it out of `v`.
  out = std::move(v);
  return {};
}

json::Result<void> take(json::Value& v, std::vector<Sense>& out) {
  out = TRY(read_senses(v));
  return {};
}

json::Result<void> take(json::Value& v, Sense& out) {
  out = TRY(json::read_token<Sense>(v));
  return {};
}

json::Result<void> take(json::Value& v, std::set<std::uint64_t>& out) {
  // Without this check a lone number would pass, since iterating a scalar JSON value visits the
  // value itself once.
  if (!v.is_array()) return std::unexpected(json::invalid_type(v, "a sequence"));
  out.clear();
  // Order and repeats are lost in the set: [512, 256, 512] becomes {256, 512}. A refused item
  // returns at once, with those before it already in `out`.
  for (const auto& item : v) out.insert(TRY(json::as_u64(item)));
  return {};
}

json::Result<void> take(json::Value& v, comparators::Judge& out) {
  out = TRY(read_judge(v));
  return {};
}

json::Result<void> take(json::Value& v, Lease& out) {
  out = TRY(read_lease(v));
  return {};
}

json::Result<void> take(json::Value& v, Judgement& out) {
  out = TRY(read_judgement(v));
  return {};
}

json::Result<void> take(json::Value& v, Instance& out) {
  out = TRY(ingest::manifest::read_instance(v));
  return {};
}

json::Result<void> take(json::Value& v, Manifest& out) {
  out = TRY(ingest::manifest::read_manifest(v));
  return {};
}

json::Result<void> take(json::Value& v, Collapsed& out) {
  out = TRY(ingest::manifest::read_collapsed(v));
  return {};
}

json::Result<void> take(json::Value& v, Chunked& out) {
  out = TRY(ingest::chunks::read_chunked(v));
  return {};
}

json::Result<void> take(json::Value& v, Holding& out) { return read_record(v, out, "Holding"); }

json::Result<void> take(json::Value& v, AnnotationClaim& out) {
  return read_record(v, out, "AnnotationClaim");
}

// Writing

void put(Out& o, const std::string& s) { o.w.string(s); }
void put(Out& o, std::uint32_t n) { o.w.number(static_cast<std::uint64_t>(n)); }
void put(Out& o, std::uint64_t n) { o.w.number(n); }
// Pass text as a `std::string`: among the overloads here a bare `const char*` would convert to
// bool and be written as true.
void put(Out& o, bool b) { o.w.boolean(b); }
void put(Out& o, Sense s) { json::write_token(o.w, s); }
void put(Out& o, const json::Value& v) { o.w.value(v); }
void put(Out& o, const std::vector<Sense>& senses) { write(o.w, senses); }

void put(Out& o, const std::set<std::uint64_t>& sizes) {
  o.w.begin_array();
  // Sizes come out ascending whatever order they were read in, and an empty set gives [].
  for (std::uint64_t n : sizes) o.w.number(n);
  o.w.end_array();
}

void put(Out& o, const comparators::Judge& judge) { write(o.w, judge); }
void put(Out& o, const Lease& lease) { write(o.w, lease); }
void put(Out& o, const Judgement& judgement) { write(o.w, judgement); }
void put(Out& o, const Instance& instance) { ingest::manifest::write(o.w, instance); }

void put(Out& o, const Manifest& manifest) {
  auto written = ingest::manifest::write(o.w, manifest);
  // Only the first failure is kept; later puts still run and write, so the status has to be
  // checked once writing is done.
  if (!written && o.status) o.status = std::move(written);
}

void put(Out& o, const Collapsed& totals) { ingest::manifest::write(o.w, totals); }
void put(Out& o, const Chunked& chunked) { ingest::chunks::write(o.w, chunked); }

void put(Out& o, const Holding& holding) {
  o.w.begin_object();
  put_fields(o, holding);
  o.w.end_object();
}

void put(Out& o, const AnnotationClaim& claim) {
  o.w.begin_object();
  put_fields(o, claim);
  o.w.end_object();
}

// Debug text

void show(std::string& out, const std::string& s) { out += support::debug_quoted(s); }
void show(std::string& out, std::uint32_t n) { out += std::to_string(n); }
void show(std::string& out, std::uint64_t n) { out += std::to_string(n); }
void show(std::string& out, bool b) { out += b ? "true" : "false"; }
void show(std::string& out, Sense s) { out += debug_name(s); }

// Gives {256, 512} for two sizes and {} for none.
void show(std::string& out, const std::set<std::uint64_t>& sizes) {
  out += '{';
  bool first = true;
  for (std::uint64_t n : sizes) {
    if (!first) out += ", ";
    first = false;
    out += std::to_string(n);
  }
  out += '}';
}

// The free-value notation: Null, Bool(true), Number(3), String("x"), Array [..],
// Object {"k": ..}. The depth is that of a parsed text, bounded by the reader.
void show(std::string& out, const json::Value& v) {
  switch (v.type()) {
    case json::Value::value_t::object: {
      out += "Object {";
      bool first = true;
      // Iterating `v` directly would give the members without their keys, so the underlying object
      // is walked instead.
      for (const auto& [k, member] : v.get_ref<const json::Value::object_t&>()) {
        if (!first) out += ", ";
        first = false;
        out += support::debug_quoted(k);
        out += ": ";
        // Each nested value recurses once: {"k": [true, null]} becomes Object {"k": Array
        // [Bool(true), Null]}.
        show(out, member);
      }
      out += '}';
      return;
    }
    case json::Value::value_t::array: {
      out += "Array [";
      bool first = true;
      for (const auto& item : v) {
        if (!first) out += ", ";
        first = false;
        show(out, item);
      }
      out += ']';
      return;
    }
    case json::Value::value_t::string:
      out += "String(" + support::debug_quoted(v.get_ref<const std::string&>()) + ")";
      return;
    case json::Value::value_t::boolean:
      out += v.get<bool>() ? "Bool(true)" : "Bool(false)";
      return;
    case json::Value::value_t::number_integer:
    case json::Value::value_t::number_unsigned:
    case json::Value::value_t::number_float:
      // All three number kinds print as their JSON text, so signed, unsigned and floating values
      // share one label.
      out += "Number(" + json::write(v) + ")";
      return;
    default:
      // Null lands here, as would any kind without a case above.
      out += "Null";
  }
}

// Lease, Instance, Collapsed and Chunked have their own JSON readers and writers, but their debug
// text comes from the shared record helper, under the name passed here.
void show(std::string& out, const Lease& v) { show_record(out, "Lease", v); }
void show(std::string& out, const Instance& v) { show_record(out, "Instance", v); }
void show(std::string& out, const Collapsed& v) { show_record(out, "Collapsed", v); }
void show(std::string& out, const Chunked& v) { show_record(out, "Chunked", v); }
void show(std::string& out, const ingest::chunks::Piece& v) { show_record(out, "Piece", v); }
void show(std::string& out, const Holding& v) { show_record(out, "Holding", v); }
void show(std::string& out, const AnnotationClaim& v) { show_record(out, "AnnotationClaim", v); }

}  // namespace parimonde::comparators::serve::detail
