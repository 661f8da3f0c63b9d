/*
 * Reads a JSON object against a table of members: each field goes to the reader of the member with
 * its key, and only then is the table checked for required keys that never came. A field that no
 * member claims is skipped.
 */
#include "store/model/members.hpp"

#include <vector>

namespace parimonde::store::model {

json::Result<void> read_members(const json::Value& object, std::string_view expecting,
                                std::initializer_list<Member> members) {
  return read_members(object, expecting, std::span<const Member>(members.begin(), members.size()));
}

json::Result<void> read_members(const json::Value& object, std::string_view expecting,
                                std::span<const Member> members) {
  auto fields = json::Fields::of(object, expecting);
  if (!fields) return std::unexpected(std::move(fields.error()));
  std::vector<bool> seen(members.size(), false);
  for (const auto& [key, value] : object.get_ref<const json::Value::object_t&>()) {
    std::size_t i = 0;
    for (const Member& m : members) {
      if (m.key == key) {
        seen[i] = true;
        auto read = m.read(value);
        if (!read) return read;
        break;
      }
      ++i;
    }
  }
  // Reached only when no present value was refused, so a bad value is reported ahead of a missing
  // key. Table order decides which missing key is named.
  std::size_t i = 0;
  for (const Member& m : members) {
    if (m.presence == Presence::Required && !seen[i])
      return std::unexpected(json::missing_field(m.key, &object));
    ++i;
  }
  return {};
}

}  // namespace parimonde::store::model
