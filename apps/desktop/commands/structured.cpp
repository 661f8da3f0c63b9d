/*
 * Registers two commands over a CSV or JSON table file: one describes its contents, the other
 * turns its records into candidates. The first is Sync and goes from the reader to a preview as
 * JSON without fetching the app state. The second is Async, so it runs on a worker thread, passes
 * its arguments to import_structured_file_into and then answers with the decision's view.
 */
#include "apps/desktop/commands/structured.hpp"

#include "apps/desktop/commands/decision_view.hpp"
#include "apps/desktop/commands/structured_import.hpp"
#include "apps/desktop/importing/structured.hpp"
#include "support/json_write.hpp"

namespace parimonde::desktop::commands {
namespace {

struct StructuredFile {
  std::string path;
};

struct ImportStructuredFile {
  std::string decision;
  std::string path;
  std::string name_field;
  bool related_files = false;
  bool ocr_images = false;
};

}  // namespace

void add_structured_commands(Table& table) {
  table.add(command<StructuredFile>(
      "inspect_structured_file", Runs::Sync, {{"path", Required, &StructuredFile::path}},
      shape::named("StructuredPreview"), [](Call&, const StructuredFile& args) -> Result<Json> {
        const auto table = TRY(importing::structured::read(args.path));
        return Json{support::json::text_of(importing::StructuredPreview::of(table))};
      }));
  table.add(view_command<ImportStructuredFile>(
      "import_structured_file", Runs::Async,
      {{"decision", Required, &ImportStructuredFile::decision},
       {"path", Required, &ImportStructuredFile::path},
       {"nameField", Required, &ImportStructuredFile::name_field},
       {"relatedFiles", Optional, &ImportStructuredFile::related_files},
       {"ocrImages", Optional, &ImportStructuredFile::ocr_images}},
      [](Call& call, const ImportStructuredFile& args) -> Result<decisions::DecisionView> {
        AppState* app = TRY(call.app());
        TRY(import_structured_file_into(
            *app->store, args.decision,
            {args.path, args.name_field, args.related_files, args.ocr_images}, app->pictures));
        // Reached only after a successful import, whose store lock ended when that call returned,
        // so the view is taken with the new candidates committed.
        return view_of(call, args.decision);
      }));
}

}  // namespace parimonde::desktop::commands
