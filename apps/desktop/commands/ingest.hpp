// "ingest_folder" {decision, path, plan, ocrImages, held}: a folder (or one file) imported
// into a decision as one undoable command; answers {"report", "view"}, the view whole and,
// when "held" is given, ending with its "revision" (apps/desktop/commands/decision_view.hpp).
// The walk and the recogniser run before the store is locked, the view is built after it
// is released.
#pragma once

#include "apps/desktop/commands/table.hpp"

namespace parimonde::desktop::commands {

void add_ingest_commands(Table& table);

}  // namespace parimonde::desktop::commands
