// Call: the context a command body runs over. It hands the body the one invocation (the
// name, the road it came by, the argument object) and the state the body may touch: the
// application state (its store is locked by `app->store->lock()`), the installation's
// name, the joining state, the gathered corpora, the host presence list, the reading held
// between proposing and keeping candidates, and the events it may send. A piece that is not
// registered is refused with a sentence naming it.
//
// Arguments are read through the command's argument table (apps/desktop/commands/args.hpp)
// or one by one below, by their camelCase key, in the command's order; the first that
// cannot be read refuses the whole command with
//   "invalid args `{key}` for command `{command}`: {detail}"
// whose detail is "command {command} missing required key {key}" for an absent key, or
// the JSON reader's description of what it found and what it expected (on the service
// road: "for service `{name}`" and "missing required key {key}"). Keys a command does not
// read are ignored.
#pragma once

#include <cstdint>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <type_traits>
#include <utility>
#include <vector>

#include "apps/desktop/commands/channel.hpp"
#include "apps/desktop/commands/error.hpp"
#include "apps/desktop/commands/events.hpp"
#include "apps/desktop/core/app_state.hpp"
#include "support/json.hpp"

namespace parimonde::desktop::commands {

class Call {
 public:
  // `args` should be a JSON object; anything else reads as one with no keys. All three
  // references must outlive the Call.
  Call(std::string_view command, const support::json::Value& args, const Managed& managed,
       Events& events, Channel channel = Channel::Command);
  Call(const Call&) = delete;
  Call& operator=(const Call&) = delete;

  std::string_view command() const { return command_; }
  Channel channel() const { return channel_; }
  Events& events() const { return events_; }

  // Managed state.
  Result<AppState*> app() const;
  Result<Named*> named() const;
  Result<updating::Updates*> updates() const;
  Result<joining::Joining*> joining() const;
  Result<gathering::Gathered*> gathered() const;
  // Shared, for state that outlives the call (the host server keeps it).
  Result<std::shared_ptr<gathering::Gathered>> gathered_shared() const;
  Result<desktop::Presence*> presence() const;
  Result<proposing::Pending*> pending() const;

  // The argument under `key`, or nullptr when the key is absent.
  const support::json::Value* find(std::string_view key) const;
  // The refusals of this call's arguments: `key` is absent, or its value did not read.
  Error missing(std::string_view key) const;
  Error refused(std::string_view key, const support::json::Error& e) const;

  // Single arguments, for a body without an argument table. Required: absent (or, for
  // these kinds, null) is refused. Optional: absent or null is none.
  Result<std::string> text(std::string_view key) const;
  Result<bool> boolean(std::string_view key) const;
  Result<std::uint64_t> count(std::string_view key) const;  // a non-negative integer
  Result<std::vector<std::string>> text_list(std::string_view key) const;
  Result<std::optional<std::string>> optional_text(std::string_view key) const;
  Result<std::optional<std::uint64_t>> optional_count(std::string_view key) const;

  // A named record or enumeration read by its owner's reader, a callable
  // `support::json::Result<T>(const support::json::Value&)`.
  template <class Reader>
  auto record(std::string_view key, Reader&& reader) const
      -> Result<typename std::invoke_result_t<Reader, const support::json::Value&>::value_type> {
    const support::json::Value* v = find(key);
    if (v == nullptr) return std::unexpected(missing(key));
    auto out = std::forward<Reader>(reader)(*v);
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

 private:
  Error unmanaged(std::string_view piece) const;
  std::string command_;
  Channel channel_;
  const support::json::Value& args_;
  const Managed& managed_;
  Events& events_;
};

}  // namespace parimonde::desktop::commands
