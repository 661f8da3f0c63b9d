// The two roads from the page into the program, and the sentences the router answers on
// each: "command" (the core's commands) and "service" (the window's own services:
// dialogs, the title, dragging). A name is looked up on the road it came by only.
#pragma once

#include <string>
#include <string_view>

namespace parimonde::desktop::commands {

enum class Channel { Command, Service };

// "Command {name} not found" / "Service {name} not found", with the name as sent.
std::string not_found(Channel channel, std::string_view name);
// "invalid args `{key}` for command `{name}`: {detail}" (or "for service `{name}`").
std::string invalid_args(Channel channel, std::string_view key, std::string_view name,
                         std::string_view detail);
// The detail for an absent required key: "command {name} missing required key {key}", or
// for a service "missing required key {key}".
std::string missing_key(Channel channel, std::string_view name, std::string_view key);
// "command {name} failed inside: {what}" (or "service …"), for a body that threw; without
// a description, "command {name} failed inside".
std::string failed_inside(Channel channel, std::string_view name, std::string_view what);
std::string failed_inside(Channel channel, std::string_view name);

// The command road's sentences, as above.
std::string not_found(std::string_view name);
std::string invalid_args(std::string_view key, std::string_view command, std::string_view detail);
std::string missing_key(std::string_view command, std::string_view key);

}  // namespace parimonde::desktop::commands
