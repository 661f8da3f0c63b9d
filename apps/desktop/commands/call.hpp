// One invocation as a body sees it: the command's name, its argument object and the
// managed state. Arguments are read by their camelCase key, one after the other in the
// command's order; the first that cannot be read refuses the whole command with
//   "invalid args `{key}` for command `{command}`: {detail}"
// whose detail is "command {command} missing required key {key}" for an absent key, or
// the JSON reader's description of what it found and what it expected. Keys a command
// does not read are ignored.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <type_traits>
#include <utility>
#include <vector>

#include "apps/desktop/commands/error.hpp"
#include "apps/desktop/commands/events.hpp"
#include "apps/desktop/core/app_state.hpp"
#include "support/json.hpp"

namespace parimonde::desktop::commands {

// "invalid args `{key}` for command `{command}`: {detail}"
std::string invalid_args(std::string_view key, std::string_view command, std::string_view detail);
// "command {command} missing required key {key}"
std::string missing_key(std::string_view command, std::string_view key);

class Call {
 public:
  // `args` should be a JSON object; anything else reads as one with no keys. All three
  // references must outlive the Call.
  Call(std::string_view command, const support::json::Value& args, const Managed& managed,
       Events& events);
  Call(const Call&) = delete;
  Call& operator=(const Call&) = delete;

  std::string_view command() const { return command_; }
  Events& events() const { return events_; }

  // Required arguments: absent (or, for these kinds, null) is refused.
  Result<std::string> text(std::string_view key) const;
  Result<bool> boolean(std::string_view key) const;
  Result<std::uint64_t> count(std::string_view key) const;  // a non-negative integer
  Result<std::vector<std::string>> text_list(std::string_view key) const;
  // Optional arguments: absent or null is none.
  Result<std::optional<std::string>> optional_text(std::string_view key) const;
  Result<std::optional<std::uint64_t>> optional_count(std::string_view key) const;

  // A named record or enumeration read by its owner's reader, a callable
  // `support::json::Result<T>(const support::json::Value&)`.
  template <class Reader>
  auto record(std::string_view key, Reader&& reader) const
      -> Result<typename std::invoke_result_t<Reader, const support::json::Value&>::value_type> {
    auto v = present(key);
    if (!v) return std::unexpected(std::move(v.error()));
    auto out = std::forward<Reader>(reader)(**v);
    if (!out) return std::unexpected(refused(key, out.error()));
    return std::move(*out);
  }
  template <class Reader>
  auto optional_record(std::string_view key, Reader&& reader) const -> Result<std::optional<
      typename std::invoke_result_t<Reader, const support::json::Value&>::value_type>> {
    const support::json::Value* v = find(key);
    if (v == nullptr || v->is_null()) return std::nullopt;
    auto out = std::forward<Reader>(reader)(*v);
    if (!out) return std::unexpected(refused(key, out.error()));
    return std::optional(std::move(*out));
  }

  // Managed state; a piece that is not registered is refused with a sentence naming it.
  Result<AppState*> app() const;
  Result<Named*> named() const;

 private:
  const support::json::Value* find(std::string_view key) const;
  Result<const support::json::Value*> present(std::string_view key) const;
  Error refused(std::string_view key, const support::json::Error& e) const;
  std::string command_;
  const support::json::Value& args_;
  const Managed& managed_;
  Events& events_;
};

}  // namespace parimonde::desktop::commands
