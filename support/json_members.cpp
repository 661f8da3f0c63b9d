/*
 * Both overloads end in one pass over the object with a flag per table entry, which reveals a
 * repeated key during the pass and an absent required one after it. Readers run as their keys are
 * met, so a refused read can leave earlier slots already filled.
 */
#include "support/json_members.hpp"

#include <vector>

namespace parimonde::support::json {

Result<void> read_members(const Value& object, std::string_view expecting,
                          std::initializer_list<Member> members) {
  return read_members(object, expecting, std::span<const Member>(members.begin(), members.size()));
}

Result<void> read_members(const Value& object, std::string_view expecting,
                          std::span<const Member> members) {
  TRY(Fields::of(object, expecting));
  std::vector<bool> seen(members.size(), false);
  for (const auto& [key, value] : object.get_ref<const Value::object_t&>()) {
    for (std::size_t i = 0; i < members.size(); ++i) {
      if (members[i].key != key) continue;
      if (seen[i]) return std::unexpected(duplicate_field(key, &value));
      seen[i] = true;
      TRY(members[i].read(value));
      // Only the first table entry with a given key is served; a second required entry for it
      // would be reported missing.
      break;
    }
  }
  for (std::size_t i = 0; i < members.size(); ++i)
    if (members[i].presence == Presence::Required && !seen[i])
      return std::unexpected(missing_field(members[i].key, &object));
  return {};
}

}  // namespace parimonde::support::json
