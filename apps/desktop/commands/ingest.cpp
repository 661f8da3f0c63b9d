#include "apps/desktop/commands/ingest.hpp"

#include "apps/desktop/commands/args.hpp"
#include "apps/desktop/commands/decision_answer.hpp"
#include "apps/desktop/importing/folder_import.hpp"
#include "ingest/import_plan.hpp"
#include "ingest/scan.hpp"
#include "store/decisions.hpp"

namespace parimonde::desktop::commands {
namespace {

struct IngestFolder {
  std::string decision;
  std::string path;
  ingest::ImportAs plan;
  bool ocr_images = false;
};

}  // namespace

void add_ingest_commands(Table& table) {
  table.add(command<IngestFolder>(
      "ingest_folder", Runs::Sync,
      {{"decision", Required, &IngestFolder::decision},
       {"path", Required, &IngestFolder::path},
       {"plan", Required, &IngestFolder::plan, ingest::read_import_as},
       {"ocrImages", Required, &IngestFolder::ocr_images}},
      [](Call& call, const IngestFolder& args) -> Result<Json> {
        {  // an unknown decision is refused before the folder is read
          auto workspace = TRY(call.store());
          TRY(store::Decisions(*workspace).decision_meta(args.decision));
        }
        const auto scan = TRY(ingest::scan_folder(args.path));
        const auto recognised =
            args.ocr_images ? importing::recognise_images(scan) : importing::RecognisedPictures{};
        AppState* app = TRY(call.app());
        importing::IngestReport report;
        {
          auto workspace = TRY(call.store());
          report = TRY(importing::import_with_recognised(*workspace, args.decision, scan, args.plan,
                                                         recognised, app->pictures));
        }
        std::string view = TRY(decision_answer(call, args.decision));
        return Json{importing::outcome_json(report, std::move(view))};
      }));
}

}  // namespace parimonde::desktop::commands
