// How each field type of a command is written and read, and the two visitors that walk a
// record's `fields` list: one writes the members, one hands them to the member reader.
//
// Records of other modules are written and read by their own functions; lists, pairs and
// optional values are built from those. The composition value is the one exception to
// "as it came": its objects are put in ascending byte order of key, once when read and
// again when written, so its stored text never depends on the order its members arrived in.
#pragma once

#include <optional>
#include <string>
#include <string_view>
#include <type_traits>
#include <utility>
#include <vector>

#include "kernel/event.hpp"
#include "kernel/ids.hpp"
#include "kernel/ranking.hpp"
#include "store/model/annotation.hpp"
#include "store/model/attr_value.hpp"
#include "store/model/attribute_value.hpp"
#include "store/model/codec.hpp"
#include "store/model/members.hpp"
#include "store/model/provenance.hpp"
#include "store/model/requirement.hpp"
#include "support/json.hpp"
#include "support/json_write.hpp"

namespace parimonde::command::codec {

namespace json = support::json;
namespace model = store::model;

// The value with every object's members in ascending byte order of key, at every depth.
json::Value canonical(const json::Value& v);

template <class T>
struct Codec;

// A record of this module: a `fields` list and the name a refusal says was expected.
template <class T>
concept Record = requires {
  T::kName;
};

template <class E>
concept Token = std::is_enum_v<E> && requires {
  model::TokenNames<E>::names;
};

template <>
struct Codec<std::string> {
  static void write(json::Writer& w, const std::string& s) { w.string(s); }
  static json::Result<std::string> read(const json::Value& v) { return json::as_string(v); }
};

template <>
struct Codec<bool> {
  static void write(json::Writer& w, bool b) { w.boolean(b); }
  static json::Result<bool> read(const json::Value& v) { return json::as_bool(v); }
};

template <class Tag>
struct Codec<kernel::Identifier<Tag>> {
  static void write(json::Writer& w, const kernel::Identifier<Tag>& id) { id.write(w); }
  static json::Result<kernel::Identifier<Tag>> read(const json::Value& v) {
    return kernel::Identifier<Tag>::read(v);
  }
};

template <Token E>
struct Codec<E> {
  static void write(json::Writer& w, E e) { model::write_token(w, e); }
  static json::Result<E> read(const json::Value& v) { return model::read_token<E>(v); }
};

template <>
struct Codec<kernel::Source> {
  static void write(json::Writer& w, kernel::Source s) { kernel::write_source(w, s); }
  static json::Result<kernel::Source> read(const json::Value& v) { return kernel::read_source(v); }
};

template <>
struct Codec<kernel::Outcome> {
  static void write(json::Writer& w, const kernel::Outcome& o) { o.write(w); }
  static json::Result<kernel::Outcome> read(const json::Value& v) {
    return kernel::Outcome::read(v);
  }
};

template <>
struct Codec<kernel::Attribution> {
  static void write(json::Writer& w, const kernel::Attribution& a) { a.write(w); }
  static json::Result<kernel::Attribution> read(const json::Value& v) {
    return kernel::Attribution::read(v);
  }
};

template <>
struct Codec<kernel::RankingGoal> {
  static void write(json::Writer& w, const kernel::RankingGoal& g) { kernel::write(w, g); }
  static json::Result<kernel::RankingGoal> read(const json::Value& v) {
    return kernel::read_ranking_goal(v);
  }
};

// The model's records, each through its own writer and reader.
template <class T, auto Read>
struct ModelCodec {
  static void write(json::Writer& w, const T& t) { model::write(w, t); }
  static json::Result<T> read(const json::Value& v) { return Read(v); }
};
template <>
struct Codec<model::AttrValue> : ModelCodec<model::AttrValue, model::read_attr_value> {};
template <>
struct Codec<model::AttributeValue>
    : ModelCodec<model::AttributeValue, model::read_attribute_value> {};
template <>
struct Codec<model::Provenance> : ModelCodec<model::Provenance, model::read_provenance> {};
template <>
struct Codec<model::SourceBlock> : ModelCodec<model::SourceBlock, model::read_source_block> {};
template <>
struct Codec<model::Annotation> : ModelCodec<model::Annotation, model::read_annotation> {};
template <>
struct Codec<model::Requirement> : ModelCodec<model::Requirement, model::read_requirement> {};

template <>
struct Codec<json::Value> {
  static void write(json::Writer& w, const json::Value& v) { w.value(canonical(v)); }
  static json::Result<json::Value> read(const json::Value& v) { return canonical(v); }
};

// JSON null for none.
template <class T>
struct Codec<std::optional<T>> {
  static void write(json::Writer& w, const std::optional<T>& o) {
    if (o)
      Codec<T>::write(w, *o);
    else
      w.null();
  }
  static json::Result<std::optional<T>> read(const json::Value& v) {
    return model::read_optional(&v, Codec<T>::read);
  }
};

template <class T>
struct Codec<std::vector<T>> {
  static void write(json::Writer& w, const std::vector<T>& list) {
    w.begin_array();
    for (const T& t : list) Codec<T>::write(w, t);
    w.end_array();
  }
  static json::Result<std::vector<T>> read(const json::Value& v) {
    return model::read_list(v, Codec<T>::read);
  }
};

// A list of pairs, each a JSON array of two elements.
template <class A, class B>
struct Codec<std::vector<std::pair<A, B>>> {
  using Pair = std::pair<A, B>;
  static void write(json::Writer& w, const std::vector<Pair>& list) {
    w.begin_array();
    for (const auto& [a, b] : list) {
      w.begin_array();
      Codec<A>::write(w, a);
      Codec<B>::write(w, b);
      w.end_array();
    }
    w.end_array();
  }
  static json::Result<std::vector<Pair>> read(const json::Value& v) {
    return model::read_pair_list(
        v, [](const json::Value& first, const json::Value& second) -> json::Result<Pair> {
          auto a = Codec<A>::read(first);
          if (!a) return std::unexpected(std::move(a.error()));
          auto b = Codec<B>::read(second);
          if (!b) return std::unexpected(std::move(b.error()));
          return Pair(std::move(*a), std::move(*b));
        });
  }
};

// Writes each listed field as a member of the object being written.
class PutFields {
 public:
  explicit PutFields(json::Writer& w) : w_(w) {}
  template <class T>
  void req(std::string_view key, const T& member) {
    w_.key(key);
    Codec<T>::write(w_, member);
  }
  template <class T>
  void opt(std::string_view key, const T& member) {
    req(key, member);
  }

 private:
  json::Writer& w_;
};

// Collects one member reader per listed field, each filling its field in place.
class TakeFields {
 public:
  template <class T>
  void req(std::string_view key, T& member) {
    members_.push_back({key, model::Presence::Required, model::into(member, Codec<T>::read)});
  }
  template <class T>
  void opt(std::string_view key, T& member) {
    members_.push_back({key, model::Presence::Optional, model::into(member, Codec<T>::read)});
  }
  const std::vector<model::Member>& members() const { return members_; }

 private:
  std::vector<model::Member> members_;
};

// The object of a record's fields, or of a kind's fields after its "op".
template <class T>
void write_fields(json::Writer& w, const T& record) {
  PutFields put(w);
  T::fields(record, put);
}

template <class T>
json::Result<T> read_fields(const json::Value& v, std::string_view expecting) {
  T out;
  TakeFields take;
  T::fields(out, take);
  auto read = model::read_members(v, expecting, take.members());
  if (!read) return std::unexpected(std::move(read.error()));
  return out;
}

template <Record T>
struct Codec<T> {
  static void write(json::Writer& w, const T& record) {
    w.begin_object();
    write_fields(w, record);
    w.end_object();
  }
  static json::Result<T> read(const json::Value& v) { return read_fields<T>(v, T::kName); }
};

}  // namespace parimonde::command::codec
