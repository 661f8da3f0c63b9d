#include "apps/desktop/commands/ingest.hpp"

#include <cstdint>
#include <optional>

#include "apps/desktop/commands/args.hpp"
#include "apps/desktop/decisions/view.hpp"
#include "apps/desktop/importing/folder_import.hpp"
#include "ingest/scanning/import_plan.hpp"
#include "ingest/scanning/scan.hpp"
#include "store/decisions.hpp"
#include "support/json_write.hpp"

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
  Row row = command<IngestFolder>(
      "ingest_folder", Runs::Async,
      {{"decision", Required, &IngestFolder::decision},
       {"path", Required, &IngestFolder::path},
       {"plan", Required, &IngestFolder::plan, ingest::read_import_as, shape::named("ImportAs")},
       {"ocrImages", Required, &IngestFolder::ocr_images}},
      shape::named("IngestOutcome"), [](Call& call, const IngestFolder& args) -> Result<Json> {
        // A page that says which view it holds gets the whole view with its revision, so
        // that its next judgement is answered what changed.
        const std::optional<std::uint64_t> held = TRY(call.optional_count("held"));
        {  // an unknown decision is refused before the folder is read
          AppState* app = TRY(call.app());
          auto workspace = TRY(app->store->lock());
          TRY(store::Decisions(*workspace).decision_meta(args.decision));
        }
        const auto scan = TRY(ingest::scan_folder(args.path));
        const auto recognised =
            args.ocr_images ? importing::recognise_images(scan) : importing::RecognisedPictures{};
        // Every file is read before the store is locked: the lock is held for the plan and
        // its commit alone.
        auto read = importing::read_folder(scan, args.plan, recognised, args.decision);
        AppState* app = TRY(call.app());
        importing::IngestReport report;
        {
          auto workspace = TRY(app->store->lock());
          report = TRY(importing::import_read(*workspace, args.decision, scan, args.plan,
                                              std::move(read), app->pictures));
        }
        const decisions::DecisionView view =
            TRY(decisions::decision_view(*app->store, args.decision));
        return Json{importing::outcome_json(report, [&](support::json::Writer& w) {
          if (held)
            w.raw(decisions::json_text(view, 0));
          else
            decisions::write(w, view);
        })};
      });
  row.keys.push_back({"held", false, shape::nullable(shape::number())});
  table.add(std::move(row));
}

}  // namespace parimonde::desktop::commands
