// The machinery behind the two unions and the records they carry: one table of fields a
// record (name and member, in declaration order), and from it the record's compact JSON,
// its reading from an object or an array, and its debug text. Internal to this folder.
#pragma once

#include <array>
#include <cstddef>
#include <optional>
#include <set>
#include <string>
#include <string_view>
#include <tuple>
#include <type_traits>
#include <utility>
#include <vector>

#include <fmt/format.h>

#include "comparators/judge.hpp"
#include "comparators/serve.hpp"
#include "support/json.hpp"
#include "support/json_write.hpp"

namespace parimonde::comparators::serve::detail {

namespace json = support::json;

template <class K, class T>
struct Field {
  std::string_view name;
  T K::*member;
  bool defaulted = false;  // may be absent though not optional: reads as the empty value
};

template <class K, class T>
constexpr Field<K, T> field(std::string_view name, T K::*member) {
  return {name, member, false};
}
template <class K, class T>
constexpr Field<K, T> defaulted(std::string_view name, T K::*member) {
  return {name, member, true};
}

template <class T>
inline constexpr bool is_optional = false;
template <class T>
inline constexpr bool is_optional<std::optional<T>> = true;

// Specialised for every record: a tuple of fields in declaration order.
template <class K>
inline constexpr auto fields_of = std::tuple<>{};

template <class K>
constexpr std::size_t field_count() {
  return std::tuple_size_v<std::remove_cvref_t<decltype(fields_of<K>)>>;
}

template <class F, std::size_t... I>
constexpr void each_index(F&& f, std::index_sequence<I...>) {
  (f(std::integral_constant<std::size_t, I>{}), ...);
}

template <class K, class F>
constexpr void each_field(F&& f) {
  each_index(std::forward<F>(f), std::make_index_sequence<field_count<K>()>{});
}

template <class K, std::size_t I>
constexpr bool required() {
  const auto& f = std::get<I>(fields_of<K>);
  using T = std::remove_cvref_t<decltype(std::declval<K&>().*(f.member))>;
  return !is_optional<T> && !f.defaulted;
}

// The fewest elements of the array form: fields that may be absent may only be left off
// the end.
template <class K>
constexpr std::size_t fewest() {
  std::size_t n = 0;
  each_field<K>([&](auto I) {
    if (required<K, I>()) n = I + 1;
  });
  return n;
}

// Reading one value into a member. Strings are moved out of the node.
json::Result<void> take(json::Value& v, std::string& out);
json::Result<void> take(json::Value& v, std::uint32_t& out);
json::Result<void> take(json::Value& v, std::uint64_t& out);
json::Result<void> take(json::Value& v, bool& out);
json::Result<void> take(json::Value& v, json::Value& out);
json::Result<void> take(json::Value& v, Sense& out);
json::Result<void> take(json::Value& v, std::vector<Sense>& out);
json::Result<void> take(json::Value& v, std::set<std::uint64_t>& out);
json::Result<void> take(json::Value& v, comparators::Judge& out);
json::Result<void> take(json::Value& v, Lease& out);
json::Result<void> take(json::Value& v, Judgement& out);
json::Result<void> take(json::Value& v, Instance& out);
json::Result<void> take(json::Value& v, Manifest& out);
json::Result<void> take(json::Value& v, Collapsed& out);
json::Result<void> take(json::Value& v, Chunked& out);
json::Result<void> take(json::Value& v, Holding& out);
json::Result<void> take(json::Value& v, AnnotationClaim& out);

template <class T>
json::Result<void> take(json::Value& v, std::optional<T>& out) {
  if (v.is_null()) {
    out.reset();
    return {};
  }
  T inner{};
  TRY(take(v, inner));
  out = std::move(inner);
  return {};
}

template <class T>
json::Result<void> take(json::Value& v, std::vector<T>& out) {
  if (!v.is_array()) return std::unexpected(json::invalid_type(v, "a sequence"));
  out.clear();
  out.reserve(v.size());
  for (auto& item : v) {
    T one{};
    TRY(take(item, one));
    out.push_back(std::move(one));
  }
  return {};
}

// The members of `object` into `out`: unknown keys skipped (repeats too), a repeated field
// refused, then the first required field absent, in table order.
template <class K>
json::Result<void> read_object(json::Value& object, K& out) {
  std::array<bool, field_count<K>()> seen{};
  for (auto& [key, value] : object.get_ref<json::Value::object_t&>()) {
    json::Result<void> r;
    bool matched = false;
    each_field<K>([&](auto I) {
      const auto& f = std::get<I>(fields_of<K>);
      if (matched || f.name != key) return;
      matched = true;
      if (seen[I]) {
        r = std::unexpected(json::duplicate_field(key, &value));
        return;
      }
      seen[I] = true;
      r = take(value, out.*(f.member));
    });
    if (!r) return r;
  }
  json::Result<void> missing;
  each_field<K>([&](auto I) {
    if (missing && !seen[I] && required<K, I>())
      missing = std::unexpected(json::missing_field(std::get<I>(fields_of<K>).name, &object));
  });
  return missing;
}

inline std::string plural(std::size_t n, std::string_view word) {
  return fmt::format("{} {}{}", n, word, n == 1 ? "" : "s");
}

// The elements of `array` from `from` on, filling the fields in order; `expecting` names
// the record in the length refusal ("struct variant Ask::Join", "struct Holding").
template <class K>
json::Result<void> read_array(json::Value& array, std::size_t from, K& out,
                              std::string_view expecting) {
  constexpr std::size_t n = field_count<K>();
  const std::size_t given = array.size() - from;
  if (given < fewest<K>())
    return std::unexpected(json::invalid_length(
        given, fmt::format("{} with {}", expecting, plural(n, "element")), &array));
  if (given > n)
    return std::unexpected(
        json::invalid_length(given, fmt::format("{} in sequence", plural(n, "element")), &array));
  json::Result<void> r;
  each_field<K>([&](auto I) {
    if (r && I < given) r = take(array[from + I], out.*(std::get<I>(fields_of<K>).member));
  });
  return r;
}

// A record that reads from an object or from an array of its fields.
template <class K>
json::Result<void> read_record(json::Value& v, K& out, std::string_view name) {
  const std::string expecting = fmt::format("struct {}", name);
  if (v.is_object()) return read_object(v, out);
  if (v.is_array()) return read_array(v, 0, out, expecting);
  return std::unexpected(json::invalid_type(v, expecting));
}

// Writing one member's value. Only a manifest can be refused (a path that is not UTF-8).
struct Out {
  json::Writer w;
  json::Result<void> status;
};

void put(Out& o, const std::string& s);
void put(Out& o, std::uint32_t n);
void put(Out& o, std::uint64_t n);
void put(Out& o, bool b);
void put(Out& o, const json::Value& v);
void put(Out& o, Sense s);
void put(Out& o, const std::vector<Sense>& senses);
void put(Out& o, const std::set<std::uint64_t>& sizes);
void put(Out& o, const comparators::Judge& judge);
void put(Out& o, const Lease& lease);
void put(Out& o, const Judgement& judgement);
void put(Out& o, const Instance& instance);
void put(Out& o, const Manifest& manifest);
void put(Out& o, const Collapsed& totals);
void put(Out& o, const Chunked& chunked);
void put(Out& o, const Holding& holding);
void put(Out& o, const AnnotationClaim& claim);

template <class T>
void put(Out& o, const std::optional<T>& v) {
  if (v)
    put(o, *v);
  else
    o.w.null();
}

template <class T>
void put(Out& o, const std::vector<T>& items) {
  o.w.begin_array();
  for (const auto& item : items) put(o, item);
  o.w.end_array();
}

template <class K>
void put_fields(Out& o, const K& k) {
  each_field<K>([&](auto I) {
    const auto& f = std::get<I>(fields_of<K>);
    o.w.key(f.name);
    put(o, k.*(f.member));
  });
}

// Debug text of one value.
void show(std::string& out, const std::string& s);
void show(std::string& out, std::uint32_t n);
void show(std::string& out, std::uint64_t n);
void show(std::string& out, bool b);
void show(std::string& out, Sense s);
void show(std::string& out, const json::Value& v);
void show(std::string& out, const std::set<std::uint64_t>& sizes);
void show(std::string& out, const Lease& v);
void show(std::string& out, const Instance& v);
void show(std::string& out, const Collapsed& v);
void show(std::string& out, const Chunked& v);
void show(std::string& out, const ingest::chunks::Piece& v);
void show(std::string& out, const Holding& v);
void show(std::string& out, const AnnotationClaim& v);

template <class T>
void show(std::string& out, const std::optional<T>& v) {
  if (!v) {
    out += "None";
    return;
  }
  out += "Some(";
  show(out, *v);
  out += ')';
}

template <class T>
void show(std::string& out, const std::vector<T>& items) {
  out += '[';
  for (std::size_t i = 0; i < items.size(); ++i) {
    if (i > 0) out += ", ";
    show(out, items[i]);
  }
  out += ']';
}

// "Name { field: value, ... }"
template <class K>
void show_record(std::string& out, std::string_view name, const K& k) {
  out += name;
  out += " { ";
  each_field<K>([&](auto I) {
    const auto& f = std::get<I>(fields_of<K>);
    if (I > 0) out += ", ";
    out += f.name;
    out += ": ";
    show(out, k.*(f.member));
  });
  out += " }";
}

}  // namespace parimonde::comparators::serve::detail

namespace parimonde::comparators::serve::detail {

// The records carried inside the kinds, for their debug text (and, for the two records of
// this folder, their reading and writing).
template <>
inline constexpr auto fields_of<Holding> =
    std::tuple{field("hash", &Holding::hash), field("size", &Holding::size),
               field("called", &Holding::called), field("sense", &Holding::sense)};
template <>
inline constexpr auto fields_of<AnnotationClaim> =
    std::tuple{field("id", &AnnotationClaim::id), field("author", &AnnotationClaim::author),
               field("note", &AnnotationClaim::note), field("locus", &AnnotationClaim::locus),
               field("criterion_version", &AnnotationClaim::criterion_version)};
template <>
inline constexpr auto fields_of<Lease> =
    std::tuple{field("id", &Lease::id),
               field("left", &Lease::left),
               field("right", &Lease::right),
               field("criterion", &Lease::criterion),
               field("criterion_version", &Lease::criterion_version),
               field("slice", &Lease::slice),
               field("judge", &Lease::judge),
               field("judged_as", &Lease::judged_as),
               field("expected_gain", &Lease::expected_gain)};
template <>
inline constexpr auto fields_of<Instance> =
    std::tuple{field("name", &Instance::name), field("id", &Instance::id)};
template <>
inline constexpr auto fields_of<Collapsed> =
    std::tuple{field("machines", &Collapsed::machines), field("files", &Collapsed::files),
               field("distinct", &Collapsed::distinct), field("duplicates", &Collapsed::duplicates),
               field("bytes_saved", &Collapsed::bytes_saved)};
template <>
inline constexpr auto fields_of<Chunked> =
    std::tuple{field("whole", &Chunked::whole), field("size", &Chunked::size),
               field("pieces", &Chunked::pieces)};
template <>
inline constexpr auto fields_of<ingest::chunks::Piece> = std::tuple{
    field("hash", &ingest::chunks::Piece::hash), field("length", &ingest::chunks::Piece::length)};

}  // namespace parimonde::comparators::serve::detail
