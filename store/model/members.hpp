// Reading one JSON object member by member, as every record of this module reads.
//
// The object's members are visited in the order they stand in the text; a key that the
// table names goes to its reader (the first refusal ends the read), any other key is
// skipped with its value. Afterwards the first required key that was absent, in table
// order, is refused as a missing field. A repeated key never reaches a reader: the strict
// parser refuses it. A member that was absent is left as its slot was.
#pragma once

#include <functional>
#include <initializer_list>
#include <optional>
#include <span>
#include <string_view>
#include <utility>

#include "store/model/codec.hpp"

namespace parimonde::store::model {

using MemberReader = std::function<json::Result<void>(const json::Value&)>;

enum class Presence { Required, Optional };

struct Member {
  std::string_view key;
  Presence presence;
  MemberReader read;
};

// `object` must be a JSON object; anything else is refused as invalid_type(object,
// expecting), e.g. expecting "struct Annotation".
json::Result<void> read_members(const json::Value& object, std::string_view expecting,
                                std::initializer_list<Member> members);
// The same over a table built at run time.
json::Result<void> read_members(const json::Value& object, std::string_view expecting,
                                std::span<const Member> members);

// A reader that stores `extract(v)` (a json::Result<T>) into `slot`.
template <class T, class Extract>
MemberReader into(T& slot, Extract extract) {
  return [&slot, extract](const json::Value& v) -> json::Result<void> {
    auto out = extract(v);
    if (!out) return std::unexpected(std::move(out.error()));
    slot = std::move(*out);
    return {};
  };
}

// The same for an optional slot: JSON null reads as none, anything else through `extract`.
template <class T, class Extract>
MemberReader into_optional(std::optional<T>& slot, Extract extract) {
  return [&slot, extract](const json::Value& v) -> json::Result<void> {
    if (v.is_null()) {
      slot.reset();
      return {};
    }
    auto out = extract(v);
    if (!out) return std::unexpected(std::move(out.error()));
    slot = std::move(*out);
    return {};
  };
}

}  // namespace parimonde::store::model
