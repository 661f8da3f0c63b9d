// A command's argument table, read the way a record is read member by member
// (support/json_members.hpp): each row names the camelCase key, whether it is required,
// and the slot of the command's argument record it fills, with the reader of the slot's
// type (text, flag, count, text list, or an optional of one) or a reader of its own with
// the shape it reads (apps/desktop/commands/shape.hpp):
//   struct Goal {
//     std::string decision;
//     std::optional<std::string> note;
//     kernel::RankingGoal goal;
//   };
//   {{"decision", Required, &Goal::decision}, {"note", Optional, &Goal::note},
//    {"goal", Required, &Goal::goal, kernel::read_ranking_goal, shape::named("RankingGoal")}}
// The rows are read in table order and the first that cannot be read refuses the call
// with the router's sentence (apps/desktop/commands/call.hpp). A required key that is
// absent is refused; its null is handed to the reader (which refuses it unless it reads
// null). An optional key that is absent or null leaves its slot as it was.
#pragma once

#include <cstdint>
#include <functional>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <type_traits>
#include <vector>

#include "apps/desktop/commands/call.hpp"
#include "apps/desktop/commands/shape.hpp"
#include "support/json.hpp"
#include "support/json_members.hpp"

namespace parimonde::desktop::commands {

using support::json::Presence;
inline constexpr Presence Required = Presence::Required;
inline constexpr Presence Optional = Presence::Optional;

namespace detail {

template <class T>
struct IsOptional : std::false_type {};
template <class T>
struct IsOptional<std::optional<T>> : std::true_type {};

// The shape of a slot of type T, as the schema declares it.
template <class T>
shape::Shape shape_for() {
  if constexpr (IsOptional<T>::value)
    return shape::nullable(shape_for<typename T::value_type>());
  else if constexpr (std::is_same_v<T, std::string>)
    return shape::text();
  else if constexpr (std::is_same_v<T, bool>)
    return shape::flag();
  else if constexpr (std::is_same_v<T, std::uint64_t>)
    return shape::number();
  else if constexpr (std::is_same_v<T, std::vector<std::string>>)
    return shape::list(shape::text());
  else
    static_assert(sizeof(T) == 0, "give the argument a reader and a shape of its own");
}

// The reader of a slot of type T.
template <class T>
auto reader_for() {
  namespace json = support::json;
  if constexpr (std::is_same_v<T, std::string>)
    return json::as_string;
  else if constexpr (std::is_same_v<T, bool>)
    return json::as_bool;
  else if constexpr (std::is_same_v<T, std::uint64_t>)
    return json::as_u64;
  else if constexpr (std::is_same_v<T, std::vector<std::string>>)
    return json::as_string_list;
  else
    static_assert(sizeof(T) == 0, "give the argument a reader of its own");
}

}  // namespace detail

template <class A>
struct Arg {
  // Fills `slot` from the argument's value.
  using Read = std::function<support::json::Result<void>(const support::json::Value&, A&)>;

  template <class T>
  Arg(std::string_view key, Presence presence, T A::*slot)
      : key(key),
        presence(presence),
        shape(detail::shape_for<T>()),
        read(bind(slot, default_reader<T>())) {}
  // `reader` reads the slot's type, or for an optional slot the type it holds; `of` is
  // that type's shape.
  template <class T, class Reader>
  Arg(std::string_view key, Presence presence, T A::*slot, Reader reader, shape::Shape of)
      : key(key),
        presence(presence),
        shape(detail::IsOptional<T>::value ? shape::nullable(std::move(of)) : std::move(of)),
        read(bind(slot, std::move(reader))) {}

  std::string_view key;
  Presence presence;
  shape::Shape shape;
  Read read;

 private:
  template <class T>
  static auto default_reader() {
    if constexpr (detail::IsOptional<T>::value)
      return detail::reader_for<typename T::value_type>();
    else
      return detail::reader_for<T>();
  }
  template <class T, class Reader>
  static Read bind(T A::*slot, Reader reader) {
    return [slot, reader](const support::json::Value& v, A& a) -> support::json::Result<void> {
      if constexpr (detail::IsOptional<T>::value) {
        if (v.is_null()) {
          (a.*slot).reset();
          return {};
        }
      }
      a.*slot = TRY(reader(v));
      return {};
    };
  }
};

// The record `table` describes, read from the call's arguments.
template <class A>
Result<A> read_args(const Call& call, std::span<const Arg<A>> table) {
  A out{};
  for (const Arg<A>& arg : table) {
    const support::json::Value* v = call.find(arg.key);
    if (v == nullptr || (arg.presence == Optional && v->is_null())) {
      if (arg.presence == Required) return std::unexpected(call.missing(arg.key));
      continue;
    }
    if (auto read = arg.read(*v, out); !read)
      return std::unexpected(call.refused(arg.key, read.error()));
  }
  return out;
}

}  // namespace parimonde::desktop::commands
