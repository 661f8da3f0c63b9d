/*
 * Works out the command and environment that let an MCP client start the evaluator against the
 * running host, and writes them as JSON. The executable's path is looked up on its own and handed
 * in as a result, so a failure there surfaces from mcp_setup.
 */
#include "apps/desktop/hosting/evaluator.hpp"

#include <algorithm>
#include <system_error>

#include "apps/desktop/hosting/running.hpp"
#include "support/json_write.hpp"
#include "support/utf8.hpp"

namespace parimonde::desktop::hosting {

namespace fs = std::filesystem;

support::IoResult<fs::path> own_executable() {
  std::error_code ec;
  // On Linux this link names the running program, whatever the working directory or argv[0] says.
  fs::path self = fs::read_symlink("/proc/self/exe", ec);
  if (ec) return std::unexpected(support::IoError{ec, {}});
  return self;
}

std::string evaluator_beside(const fs::path& executable) {
  // "/opt/x/app" gives "/opt/x/parimonde-mcp"; a bare "app" has an empty parent and gives
  // "./parimonde-mcp".
  fs::path folder = executable.parent_path();
  if (folder.empty()) folder = ".";
  return support::lossy_text(folder / kEvaluatorFile);
}

Result<McpSetup> mcp_setup(const AppState& app, std::string_view decision,
                           const support::IoResult<fs::path>& executable) {
  if (!executable)
    return std::unexpected(HostingError(code_of(executable.error()), executable.error().message()));
  auto slot = TRY(app.hosting->lock());
  if (!slot->has_value())
    return std::unexpected(
        HostingError(support::Code::FailedPrecondition, std::string(kNotShared)));
  Running& running = **slot;
  const auto offers = running.hosted->offered();
  if (std::ranges::none_of(offers, [&](const network::Offer& o) { return o.decision == decision; }))
    return std::unexpected(
        HostingError(support::Code::FailedPrecondition, std::string(kNotShared)));
  // Read only once the decision is known to be on offer, so a caller naming any other gets
  // kNotShared and no code.
  const network::host::Codeword code = TRY(running.host.served->codeword());
  return McpSetup{evaluator_beside(*executable), code.code, running.host.address.port()};
}

std::string mcp_setup_text(const McpSetup& setup) {
  support::json::Writer w;
  w.begin_object().key("command").string(setup.command).key("env").begin_object();
  w.key("PARIMONDE_MCP_CODE").string(setup.code);
  w.key("PARIMONDE_MCP_HOST").string(kEvaluatorHost);
  w.key("PARIMONDE_MCP_PORT").string(std::to_string(setup.port));
  w.end_object().end_object();
  return w.take();
}

}  // namespace parimonde::desktop::hosting
