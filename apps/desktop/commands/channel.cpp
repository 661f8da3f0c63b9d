/*
 * Words the router's refusals for both roads, choosing the noun from the Channel. The forms
 * without a Channel forward to the full ones with Channel::Command, so each sentence is written in
 * one place.
 */
#include "apps/desktop/commands/channel.hpp"

#include <fmt/format.h>

#include "support/utf8.hpp"

namespace parimonde::desktop::commands {

namespace {

std::string_view noun(Channel channel) {
  return channel == Channel::Command ? "command" : "service";
}

}  // namespace

// Spells the nouns with a capital because they open the sentence. The name is whatever the caller
// sent, of any length, so it is shortened first.
std::string not_found(Channel channel, std::string_view name) {
  // The one sentence naming what the caller sent rather than a known command.
  return fmt::format("{} {} not found", channel == Channel::Command ? "Command" : "Service",
                     support::shortened(name));
}

std::string invalid_args(Channel channel, std::string_view key, std::string_view name,
                         std::string_view detail) {
  return fmt::format("invalid args `{}` for {} `{}`: {}", key, noun(channel), name, detail);
}

// This is only the detail placed inside invalid_args. For "title" of "add_candidate" the whole
// reads "invalid args `title` for command `add_candidate`: command add_candidate missing required
// key title".
std::string missing_key(Channel channel, std::string_view name, std::string_view key) {
  if (channel == Channel::Service) return fmt::format("missing required key {}", key);
  return fmt::format("command {} missing required key {}", name, key);
}

std::string failed_inside(Channel channel, std::string_view name, std::string_view what) {
  return fmt::format("{} {} failed inside: {}", noun(channel), name, what);
}

std::string failed_inside(Channel channel, std::string_view name) {
  return fmt::format("{} {} failed inside", noun(channel), name);
}

std::string not_found(std::string_view name) { return not_found(Channel::Command, name); }

std::string invalid_args(std::string_view key, std::string_view command, std::string_view detail) {
  return invalid_args(Channel::Command, key, command, detail);
}

std::string missing_key(std::string_view command, std::string_view key) {
  return missing_key(Channel::Command, command, key);
}

}  // namespace parimonde::desktop::commands
