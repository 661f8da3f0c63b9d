/*
 * Renders a decision's exports into a preview folder and later commits or discards the waiting
 * file. A render answers JSON describing its result; the page then names the file as `temp` in
 * commit_export or discard_export, which look in the same previews::folder(). Rendering runs Async
 * and reports its progress as events, while the other three rows run Sync. The history export
 * skips the waiting step and writes to the path it is given.
 */
#include "apps/desktop/commands/exports.hpp"

#include <cstdint>
#include <optional>
#include <string>
#include <utility>

#include "apps/desktop/core/previews.hpp"
#include "apps/desktop/export/history.hpp"
#include "apps/desktop/export/waiting.hpp"

namespace parimonde::desktop::commands {
namespace {

struct RenderDocument {
  std::string decision;
  exporting::Format format = exporting::Format::Markdown;
  // Handed on as it is, so an absent key reaches the renderer as no value instead of an empty
  // text.
  std::optional<std::string> generated;
};

struct RenderOriginals {
  std::string decision;
  std::optional<std::uint64_t> limit;
};

struct Commit {
  std::string temp;
  std::string destination;
};

struct Discard {
  std::string temp;
};

struct History {
  std::string decision;
  std::string path;
};

// Captures the events object by reference and not the call, so the callback may be used only while
// that object lives. The answer of emit is dropped: an event that could not be sent does not stop
// the render.
exporting::Progress progress_of(Call& call) {
  return
      [&events = call.events()](std::string_view stage, std::uint64_t done, std::uint64_t total) {
        (void)events.emit(kExportProgress, exporting::progress_json(stage, done, total));
      };
}

// Sets the row's event list outright, replacing what it held; the event's shape is declared once,
// on the table.
Row sending_progress(Row row) {
  row.events = {std::string(kExportProgress)};
  return row;
}

}  // namespace

exporting::Printer no_printer() {
  return [](std::string_view, const std::filesystem::path&) -> support::Result<void, std::string> {
    return std::unexpected(std::string("there is no window here to print the report in"));
  };
}

void add_export_commands(Table& table, exporting::Printer print) {
  table.event(std::string(kExportProgress), shape::named("ExportProgress"));
  table.add(sending_progress(command<RenderDocument>(
      "render_document", Runs::Async,
      {{"decision", Required, &RenderDocument::decision},
       {"format", Required, &RenderDocument::format, exporting::read_format,
        shape::named("ExportFormat")},
       {"generated", Optional, &RenderDocument::generated}},
      shape::named("RenderedExport"),
      [print = std::move(print)](Call& call, const RenderDocument& args) -> Result<Json> {
        AppState* app = TRY(call.app());
        // Only this render asks for the installation's name; a failed lookup ends the body before
        // anything is rendered. The copy belongs to this body for as long as the render runs.
        const std::string owner = TRY(call.named())->instance().name;
        const auto rendered = TRY(exporting::render_document(
            *app->store, owner, previews::folder(), {args.decision, args.format, args.generated},
            print, progress_of(call)));
        return Json{exporting::rendered_json(rendered)};
      })));
  table.add(sending_progress(command<RenderOriginals>(
      "render_originals", Runs::Async,
      {{"decision", Required, &RenderOriginals::decision},
       {"limit", Optional, &RenderOriginals::limit}},
      shape::named("RenderedExport"), [](Call& call, const RenderOriginals& args) -> Result<Json> {
        AppState* app = TRY(call.app());
        const auto rendered = TRY(exporting::render_originals(
            *app->store, previews::folder(), args.decision, args.limit, progress_of(call)));
        return Json{exporting::rendered_json(rendered)};
      })));
  // Neither this row nor discard_export asks for the application state: the folder and the name of
  // the waiting file are enough.
  table.add(command<Commit>(
      "commit_export", Runs::Sync,
      {{"temp", Required, &Commit::temp}, {"destination", Required, &Commit::destination}},
      shape::named("ExportOutcome"), [](Call&, const Commit& args) -> Result<Json> {
        return Json{exporting::outcome_json(
            TRY(exporting::commit_export(previews::folder(), args.temp, args.destination)))};
      }));
  table.add(command<Discard>("discard_export", Runs::Sync, {{"temp", Required, &Discard::temp}},
                             shape::null(), [](Call&, const Discard& args) -> Result<Json> {
                               TRY(exporting::discard_export(previews::folder(), args.temp));
                               return null_answer();
                             }));
  table.add(command<History>(
      "export_history", Runs::Sync,
      {{"decision", Required, &History::decision}, {"path", Required, &History::path}},
      shape::named("ExportOutcome"), [](Call& call, const History& args) -> Result<Json> {
        AppState* app = TRY(call.app());
        return Json{exporting::outcome_json(
            TRY(exporting::export_history(*app->store, args.decision, args.path)))};
      }));
}

}  // namespace parimonde::desktop::commands
