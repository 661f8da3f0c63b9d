// Reading one JSON object member by member, as every record of the tree reads (the
// kernel's, the model's, the command log's).
//
// The object's members are visited in the order they stand in the text; a key that the
// table names goes to its reader (the first refusal ends the read), any other key is
// skipped with its value. Afterwards the first required key that was absent, in table
// order, is refused as a missing field. A table key met a second time (a text parsed with
// Repeats::Kept) is refused as a duplicate field before its reader sees it; a repeated
// key the table does not name is skipped like any other. A member that was absent is left
// as its slot was.
#pragma once

#include <functional>
#include <initializer_list>
#include <optional>
#include <span>
#include <string_view>
#include <utility>

#include "support/json.hpp"

namespace parimonde::support::json {

using MemberReader = std::function<Result<void>(const Value&)>;

enum class Presence { Required, Optional };

struct Member {
  std::string_view key;
  Presence presence;
  MemberReader read;
};

// `object` must be a JSON object; anything else is refused as invalid_type(object,
// expecting), e.g. expecting "struct Annotation".
Result<void> read_members(const Value& object, std::string_view expecting,
                          std::initializer_list<Member> members);
// The same over a table built at run time.
Result<void> read_members(const Value& object, std::string_view expecting,
                          std::span<const Member> members);

// A reader that stores `extract(v)` (a Result<T>) into `slot`.
template <class T, class Extract>
MemberReader into(T& slot, Extract extract) {
  return [&slot, extract](const Value& v) -> Result<void> {
    slot = TRY(extract(v));
    return {};
  };
}

// The same for an optional slot: JSON null reads as none, anything else through `extract`.
template <class T, class Extract>
MemberReader into_optional(std::optional<T>& slot, Extract extract) {
  return [&slot, extract](const Value& v) -> Result<void> {
    if (v.is_null()) {
      slot.reset();
      return {};
    }
    slot = TRY(extract(v));
    return {};
  };
}

}  // namespace parimonde::support::json
