#include "apps/desktop/commands/call.hpp"

#include <fmt/format.h>

#include "apps/desktop/commands/to_message.hpp"

namespace parimonde::desktop::commands {
namespace json = support::json;

std::string invalid_args(std::string_view key, std::string_view command, std::string_view detail) {
  return fmt::format("invalid args `{}` for command `{}`: {}", key, command, detail);
}

std::string missing_key(std::string_view command, std::string_view key) {
  return fmt::format("command {} missing required key {}", command, key);
}

Call::Call(std::string_view command, const json::Value& args, const Managed& managed,
           Events& events)
    : command_(command), args_(args), managed_(managed), events_(events) {}

const json::Value* Call::find(std::string_view key) const {
  if (!args_.is_object()) return nullptr;
  auto it = args_.find(key);
  return it == args_.end() ? nullptr : &*it;
}

Result<const json::Value*> Call::present(std::string_view key) const {
  const json::Value* v = find(key);
  if (v == nullptr)
    return std::unexpected(
        Error(Error::Kind::Arguments, invalid_args(key, command_, missing_key(command_, key))));
  return v;
}

Error Call::refused(std::string_view key, const json::Error& e) const {
  return Error(Error::Kind::Arguments, invalid_args(key, command_, to_message(e)));
}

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

Result<AppState*> Call::app() const {
  if (!managed_.app) {
    return std::unexpected(Error(
        Error::Kind::State, fmt::format("state AppState is not managed for command {}", command_)));
  }
  return managed_.app.get();
}

Result<Named*> Call::named() const {
  if (!managed_.named) {
    return std::unexpected(Error(
        Error::Kind::State, fmt::format("state Named is not managed for command {}", command_)));
  }
  return managed_.named.get();
}

}  // namespace parimonde::desktop::commands
