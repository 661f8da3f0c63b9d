/*
 * Gives a command body its arguments and the managed state, turning every absence into an Error
 * that names the key or the piece. The single-argument readers pair a JSON reader with record or
 * optional_record, which look the key up through find and word failures through missing and
 * refused. The state accessors test their pointer first and fall back on unmanaged. Nothing is
 * copied from the arguments or the state at construction, only the command's name.
 */
#include "apps/desktop/commands/call.hpp"

#include <fmt/format.h>

namespace parimonde::desktop::commands {
namespace json = support::json;

Call::Call(std::string_view command, const json::Value& args, const Managed& managed,
           Events& events, Channel channel)
    : command_(command), channel_(channel), args_(args), managed_(managed), events_(events) {}

const json::Value* Call::find(std::string_view key) const {
  // Asked before the lookup, so that an array or a text counts as having no keys and a required
  // key is then refused as missing.
  if (!args_.is_object()) return nullptr;
  auto it = args_.find(key);
  // The pointer leads into the caller's argument object and is good only as long as that object
  // is.
  return it == args_.end() ? nullptr : &*it;
}

Error Call::missing(std::string_view key) const {
  return Error(Code::InvalidArgument,
               invalid_args(channel_, key, command_, missing_key(channel_, command_, key)));
}

Error Call::refused(std::string_view key, const json::Error& e) const {
  return Error(Code::InvalidArgument, invalid_args(channel_, key, command_, e.describe()));
}

// A null value is present, so it reaches the reader and is refused with the reader's description,
// not with the missing-key sentence.
Result<std::string> Call::text(std::string_view key) const { return record(key, json::as_string); }

Result<bool> Call::boolean(std::string_view key) const { return record(key, json::as_bool); }

Result<std::uint64_t> Call::count(std::string_view key) const { return record(key, json::as_u64); }

Result<std::vector<std::string>> Call::text_list(std::string_view key) const {
  return record(key, json::as_string_list);
}

Result<std::optional<std::string>> Call::optional_text(std::string_view key) const {
  return optional_record(key, json::as_string);
}

Result<std::optional<std::uint64_t>> Call::optional_count(std::string_view key) const {
  return optional_record(key, json::as_u64);
}

// Internal rather than InvalidArgument: no change to the arguments could make the call succeed.
Error Call::unmanaged(std::string_view piece) const {
  return Error(Code::Internal,
               fmt::format("state {} is not managed for command {}", piece, command_));
}

Result<AppState*> Call::app() const {
  if (!managed_.app) return std::unexpected(unmanaged("AppState"));
  return managed_.app.get();
}

Result<Named*> Call::named() const {
  if (!managed_.named) return std::unexpected(unmanaged("Named"));
  return managed_.named.get();
}

Result<updating::Updates*> Call::updates() const {
  if (!managed_.updates) return std::unexpected(unmanaged("Updates"));
  return managed_.updates.get();
}

Result<joining::Joining*> Call::joining() const {
  if (!managed_.joining) return std::unexpected(unmanaged("Joining"));
  return managed_.joining.get();
}

Result<gathering::Gathered*> Call::gathered() const {
  if (!managed_.gathered) return std::unexpected(unmanaged("Gathered"));
  return managed_.gathered.get();
}

// Copies the shared pointer, so the holder keeps the corpora alive by itself; the other accessors
// lend a plain pointer that Managed must outlive.
Result<std::shared_ptr<gathering::Gathered>> Call::gathered_shared() const {
  if (!managed_.gathered) return std::unexpected(unmanaged("Gathered"));
  return managed_.gathered;
}

Result<desktop::Presence*> Call::presence() const {
  if (!managed_.presence) return std::unexpected(unmanaged("Presence"));
  return managed_.presence.get();
}

Result<proposing::Pending*> Call::pending() const {
  if (!managed_.pending) return std::unexpected(unmanaged("Pending"));
  return managed_.pending.get();
}

}  // namespace parimonde::desktop::commands
