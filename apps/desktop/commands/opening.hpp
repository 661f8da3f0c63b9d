// Handing a file the decision already knows to the application the desktop registers for
// its type. "open_externally" {decision, candidate, media} opens a candidate's media file
// and records it as a pending open; "open_document_externally" {decision, document} opens
// a source document the decision holds passages from. Both run on the main thread and
// take only identifiers or a recorded path, checked against the store first.
//
// open_externally holds the store lock from the look-up through the launch to the record,
// trusts the stored missing mark (the disk is not consulted) and records the open only
// once the launcher has accepted the file. open_document_externally holds the lock only
// for the look-up, needs the recorded path to be a regular file now and records nothing.
#pragma once

#include <filesystem>
#include <functional>
#include <string>
#include <string_view>

#include "apps/desktop/commands/error.hpp"
#include "apps/desktop/commands/table.hpp"
#include "apps/desktop/core/app_state.hpp"

namespace parimonde::desktop::commands {

// Starts the registered application for a file without waiting for it; its failure is a
// sentence.
using Launcher = std::function<support::Result<void, std::string>(const std::filesystem::path&)>;

// Starts the user's default application for an address (a browser for https) without
// waiting for it; its failure is a sentence.
using UriOpener = std::function<support::Result<void, std::string>(const std::string& uri)>;

// The desktop's own (GIO's default application for the address's or the file's type).
UriOpener system_uri_opener();
Launcher system_launcher();

Result<void> open_externally(const AppState& state, const Launcher& launch,
                             std::string_view decision, std::string_view candidate,
                             std::string_view media);
Result<void> open_document_externally(const AppState& state, const Launcher& launch,
                                      std::string_view decision, std::string_view document);

void add_opening_commands(Table& table, Launcher launch = system_launcher());

}  // namespace parimonde::desktop::commands
