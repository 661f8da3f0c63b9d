// The window's own services the page may call through the bridge's service road: rows of
// one table of that road (Runs::Window), read and refused by the router as commands are:
//   open_dialog {title?, directory?, multiple?, filters?, defaultPath?}: the chosen path,
//     a list of paths when multiple, or null when cancelled; what is chosen may then be
//     loaded through the file channel for the rest of the run;
//   save_dialog {title?, defaultPath?, filters?}: the chosen target path or null;
//   message_dialog {message, title?, kind?}: null once dismissed;
//   confirm_dialog {message, title?, kind?}: true when confirmed;
//   set_title {title}: null;  start_dragging {}: null (moves the window with the pointer);
//   documents_dir {}: the user's documents folder, or null when the platform names none.
// A filter is {name, extensions: [text]}; kind is "info", "warning" or "error". An unknown
// service answers "Service {name} not found", an argument that does not read
// "invalid args `{key}` for service `{name}`: {detail}".
#pragma once

#include <string_view>

#include <functional>
#include <optional>
#include <string>

#include <webkit2/webkit2.h>

#include "apps/desktop/commands/reply.hpp"
#include "apps/desktop/commands/table.hpp"
#include "support/json.hpp"

namespace parimonde::desktop::shell {

class Bridge;

// The service rows, over `bridge` (which must outlive the table; only listing the rows
// needs none, and then it may be null).
commands::Table window_services(Bridge* bridge);

// Answers through `respond` exactly once, on the main thread, possibly later.
void serve_service(Bridge& bridge, std::string_view name, const support::json::Value& args,
                   commands::Respond respond);

// Answers a save or confirmation dialog without showing it: the JSON text of its answer, or
// none to show the dialog. Only the test build installs one, so its end-to-end test can
// answer the dialogs it meets.
using DialogAnswer = std::function<std::optional<std::string>(std::string_view service)>;
void answer_dialogs_with(DialogAnswer answer);

// The page's alert and confirm become native message and confirmation dialogs.
void use_native_script_dialogs(WebKitWebView* view, GtkWindow* window);

}  // namespace parimonde::desktop::shell
