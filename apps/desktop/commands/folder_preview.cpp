/*
 * Answers whether a path is a folder and previews what it holds, straight from the ingest
 * functions, without the store or the call's state.
 */
#include "apps/desktop/commands/folder_preview.hpp"

#include "ingest/scanning/folder_preview.hpp"
#include "support/json_write.hpp"

namespace parimonde::desktop::commands {

namespace {

struct Folder {
  std::string path;
};

}  // namespace

void add_folder_preview_commands(Table& table) {
  table.add(command<Folder>("source_is_folder", Runs::Sync, {{"path", Required, &Folder::path}},
                            shape::flag(), [](Call&, const Folder& args) -> Result<Json> {
                              // A path that cannot be examined leaves through TRY as an error, so
                              // `false` means it was examined and is not a folder.
                              return Json{TRY(ingest::source_is_folder(args.path)) ? "true"
                                                                                   : "false"};
                            }));
  table.add(
      command<Folder>("inspect_folder", Runs::Async, {{"path", Required, &Folder::path}},
                      shape::named("FolderPreview"), [](Call&, const Folder& args) -> Result<Json> {
                        return Json{support::json::text_of(TRY(ingest::inspect_folder(args.path)))};
                      }));
}

}  // namespace parimonde::desktop::commands
