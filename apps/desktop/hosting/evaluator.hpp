// The local evaluator's set-up: what an MCP client on this computer needs to start the
// evaluator program beside this one and have it join the running host like any judge
// (where the host listens on the loopback address, and the pairing code to present).
// Built afresh on every call; nothing is kept.
#pragma once

#include <cstdint>
#include <filesystem>
#include <string>
#include <string_view>

#include "apps/desktop/core/app_state.hpp"
#include "apps/desktop/hosting/error.hpp"
#include "support/io_error.hpp"

namespace parimonde::desktop::hosting {

inline constexpr std::string_view kEvaluatorFile = "parimonde-mcp";
inline constexpr std::string_view kEvaluatorHost = "127.0.0.1";
inline constexpr std::string_view kNotShared =
    "Share this comparison before connecting an MCP evaluator.";

struct McpSetup {
  std::string command;  // the evaluator's path, as text
  std::string code;     // the pairing code in force
  std::uint16_t port = 0;
  friend bool operator==(const McpSetup&, const McpSetup&) = default;
};

// The running program's own executable.
support::IoResult<std::filesystem::path> own_executable();

// The evaluator's path in the folder of `executable` ("." when it names none), as text
// with bytes that are not UTF-8 replaced.
std::string evaluator_beside(const std::filesystem::path& executable);

// The set-up while `decision` is on offer: the executable's failure first, then a
// poisoned hosting slot, then kNotShared when nothing is hosted or the decision is not
// among the offers. Holds the hosting slot to its end.
Result<McpSetup> mcp_setup(const AppState& app, std::string_view decision,
                           const support::IoResult<std::filesystem::path>& executable);

// {"command": …, "env": {"PARIMONDE_MCP_CODE", "PARIMONDE_MCP_HOST", "PARIMONDE_MCP_PORT"}},
// compact, the port in decimal text.
std::string mcp_setup_text(const McpSetup& setup);

}  // namespace parimonde::desktop::hosting
