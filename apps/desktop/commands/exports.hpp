// The export commands: "render_document" and "render_originals" render into the waiting
// area on the worker pool, sending "export_progress"; "commit_export" and "discard_export"
// then move or drop the waiting file; "export_history" writes the history CSV straight to
// the chosen path. The shell hands in its printer (tests hand in one of their own).
#pragma once

#include "apps/desktop/commands/table.hpp"
#include "apps/desktop/export/pipeline.hpp"

namespace parimonde::desktop::commands {

inline constexpr std::string_view kExportProgress = "export_progress";

// Refuses every page: for a table without a window.
exporting::Printer no_printer();

void add_export_commands(Table& table, exporting::Printer print = no_printer());

}  // namespace parimonde::desktop::commands
