#include "apps/desktop/commands/folder_preview.hpp"

#include "ingest/folder_preview.hpp"
#include "support/json_write.hpp"

namespace parimonde::desktop::commands {

void add_folder_preview_commands(Table& table) {
  table.add("source_is_folder", Runs::sync, [](Call& call) -> Result<Json> {
    const std::string path = TRY(call.text("path"));
    return Json{TRY(ingest::source_is_folder(path)) ? "true" : "false"};
  });
  table.add("inspect_folder", Runs::sync, [](Call& call) -> Result<Json> {
    const std::string path = TRY(call.text("path"));
    return Json{support::json::text_of(TRY(ingest::inspect_folder(path)))};
  });
}

}  // namespace parimonde::desktop::commands
